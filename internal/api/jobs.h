#pragma once
// Job records as the platform's job search gives them, and their text forms. Each
// record lists its fields once (kFields, see internal/record), with the Go-style field
// name and the JSON key; that list drives JSON decoding, the "%+v" description and
// template access. Their strings are CompactStrings, half the size of std::string: a
// search holds ten thousand jobs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/record/compact_string.h"
#include "internal/record/record.h"
#include "internal/value/value.h"

namespace orvanta::api {

struct Address {
  record::CompactString Street;
  record::CompactString City;
  record::CompactString State;
  record::CompactString PostalCode;

  static constexpr std::string_view kName = "Address";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"Street", "street", &Address::Street},
      record::Field{"City", "city", &Address::City},
      record::Field{"State", "state", &Address::State},
      record::Field{"PostalCode", "postalCode", &Address::PostalCode});
  // clang-format on
};

// TextParts gives the pieces of the address line "street, city, state postalCode" in
// order; empty parts are kept. String gives the line itself.
std::array<std::string_view, 7> TextParts(const Address& a);
std::string String(const Address& a);

struct Vendor {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Name;
  record::CompactString Status;

  static constexpr std::string_view kName = "Vendor";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Vendor::ID},
      record::Field{"URI", "uri", &Vendor::URI},
      record::Field{"Name", "name", &Vendor::Name},
      record::Field{"Status", "status", &Vendor::Status});
  // clang-format on
};

struct Customer {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Name;
  record::CompactString Status;

  static constexpr std::string_view kName = "Customer";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Customer::ID},
      record::Field{"URI", "uri", &Customer::URI},
      record::Field{"Name", "name", &Customer::Name},
      record::Field{"Status", "status", &Customer::Status});
  // clang-format on
};

struct Location {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Name;
  record::CompactString RefNumber;
  double Lat = 0;
  double Lon = 0;
  api::Address Address;

  static constexpr std::string_view kName = "Location";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Location::ID},
      record::Field{"URI", "uri", &Location::URI},
      record::Field{"Name", "name", &Location::Name},
      record::Field{"RefNumber", "refNumber", &Location::RefNumber},
      record::Field{"Lat", "lat", &Location::Lat},
      record::Field{"Lon", "lon", &Location::Lon},
      record::Field{"Address", "address", &Location::Address});
  // clang-format on
};

struct Owner {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Name;
  record::CompactString Status;
  record::CompactString Email;

  static constexpr std::string_view kName = "Owner";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Owner::ID},
      record::Field{"URI", "uri", &Owner::URI},
      record::Field{"Name", "name", &Owner::Name},
      record::Field{"Status", "status", &Owner::Status},
      record::Field{"Email", "email", &Owner::Email});
  // clang-format on
};

struct Tag {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Name;

  static constexpr std::string_view kName = "Tag";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Tag::ID},
      record::Field{"URI", "uri", &Tag::URI},
      record::Field{"Name", "name", &Tag::Name});
  // clang-format on
};

struct Tech {
  std::int64_t ID = 0;
  record::CompactString Name;
  record::CompactString Email;

  static constexpr std::string_view kName = "Tech";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Tech::ID},
      record::Field{"Name", "name", &Tech::Name},
      record::Field{"Email", "email", &Tech::Email});
  // clang-format on
};

struct Appointment {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Name;
  record::CompactString Status;
  std::optional<std::int64_t> WindowStart;
  std::optional<std::int64_t> WindowEnd;
  std::vector<Tech> Techs;
  bool Released = false;

  static constexpr std::string_view kName = "Appointment";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Appointment::ID},
      record::Field{"URI", "uri", &Appointment::URI},
      record::Field{"Name", "name", &Appointment::Name},
      record::Field{"Status", "status", &Appointment::Status},
      record::Field{"WindowStart", "windowStart", &Appointment::WindowStart},
      record::Field{"WindowEnd", "windowEnd", &Appointment::WindowEnd},
      record::Field{"Techs", "techs", &Appointment::Techs},
      record::Field{"Released", "released", &Appointment::Released});
  // clang-format on
};

struct Term {
  std::int64_t ID = 0;
  record::CompactString Name;

  static constexpr std::string_view kName = "Term";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Term::ID},
      record::Field{"Name", "name", &Term::Name});
  // clang-format on
};

struct Contract {
  std::int64_t ID = 0;
  record::CompactString Name;

  static constexpr std::string_view kName = "Contract";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Contract::ID},
      record::Field{"Name", "name", &Contract::Name});
  // clang-format on
};

struct PrimaryContact {
  std::int64_t ID = 0;
  record::CompactString URI;
  record::CompactString Email;

  static constexpr std::string_view kName = "PrimaryContact";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &PrimaryContact::ID},
      record::Field{"URI", "uri", &PrimaryContact::URI},
      record::Field{"Email", "email", &PrimaryContact::Email});
  // clang-format on
};

struct Job {
  std::int64_t ID = 0;
  record::CompactString Name;
  std::optional<record::CompactString> CustomName;
  record::CompactString Type;
  std::int64_t JobTypeWeight = 0;
  record::CompactString Status;
  std::vector<record::CompactString> Visibility;
  std::int64_t Number = 0;
  record::CompactString RefNumber;
  std::optional<record::CompactString> Description;
  // ScheduledDate and CompletedOn are the platform's time stamps.
  std::optional<std::int64_t> ScheduledDate;
  std::optional<std::int64_t> CompletedOn;
  record::CompactString ServiceLine;
  std::optional<double> EstimatedPrice;
  api::Vendor Vendor;
  api::Customer Customer;
  api::Location Location;
  api::Owner Owner;
  std::vector<Tag> Tags;
  std::vector<Appointment> Appointments;
  Appointment CurrentAppointment;
  api::Location AssignedOffice;
  std::vector<api::Location> Offices;
  std::optional<Term> Terms;
  std::optional<api::Contract> Contract;
  std::optional<api::PrimaryContact> PrimaryContact;

  static constexpr std::string_view kName = "Job";
  // clang-format off
  static constexpr auto kFields = record::Fields(
      record::Field{"ID", "id", &Job::ID},
      record::Field{"Name", "name", &Job::Name},
      record::Field{"CustomName", "customName", &Job::CustomName},
      record::Field{"Type", "type", &Job::Type},
      record::Field{"JobTypeWeight", "jobTypeWeight", &Job::JobTypeWeight},
      record::Field{"Status", "status", &Job::Status},
      record::Field{"Visibility", "visibility", &Job::Visibility},
      record::Field{"Number", "number", &Job::Number},
      record::Field{"RefNumber", "refNumber", &Job::RefNumber},
      record::Field{"Description", "description", &Job::Description},
      record::Field{"ScheduledDate", "scheduledDate", &Job::ScheduledDate},
      record::Field{"CompletedOn", "completedOn", &Job::CompletedOn},
      record::Field{"ServiceLine", "serviceLine", &Job::ServiceLine},
      record::Field{"EstimatedPrice", "estimatedPrice", &Job::EstimatedPrice},
      record::Field{"Vendor", "vendor", &Job::Vendor},
      record::Field{"Customer", "customer", &Job::Customer},
      record::Field{"Location", "location", &Job::Location},
      record::Field{"Owner", "owner", &Job::Owner},
      record::Field{"Tags", "tags", &Job::Tags},
      record::Field{"Appointments", "appointments", &Job::Appointments},
      record::Field{"CurrentAppointment", "currentAppointment", &Job::CurrentAppointment},
      record::Field{"AssignedOffice", "assignedOffice", &Job::AssignedOffice},
      record::Field{"Offices", "offices", &Job::Offices},
      record::Field{"Terms", "terms", &Job::Terms},
      record::Field{"Contract", "contract", &Job::Contract},
      record::Field{"PrimaryContact", "primaryContact", &Job::PrimaryContact});
  // clang-format on
};

// JobsData is the "data" member of a job search answer.
struct JobsData {
  std::vector<Job> Jobs;

  static constexpr std::string_view kName = "JobsData";
  // clang-format off
  static constexpr auto kFields = record::Fields(record::Field{"Jobs", "jobs", &JobsData::Jobs});
  // clang-format on
};

// JobsResponse is the whole job search answer.
struct JobsResponse {
  JobsData Data;

  static constexpr std::string_view kName = "JobsResponse";
  // clang-format off
  static constexpr auto kFields = record::Fields(record::Field{"Data", "data", &JobsResponse::Data});
  // clang-format on
};

// DescribeJobsData writes data as "%+v" prints it: {Jobs:[{ID:1 Name:… CustomName:<nil> …}]},
// optionals as their value or <nil>, every Address in its text form.
std::string DescribeJobsData(const JobsData& data);

// JobsValue gives the jobs as a list of records that templates can look into by field
// name ({{.Location.Name}}, {{.Location.Address}} prints the address line). The records
// point into the shared vector instead of copying it.
Value JobsValue(std::shared_ptr<const std::vector<Job>> jobs);

}  // namespace orvanta::api
