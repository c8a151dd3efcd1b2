#pragma once
// Job records as the platform's job search gives them, and their text forms. Each
// record lists its fields once (Fields), with the Go-style field name and the JSON key;
// that list drives JSON decoding, the "%+v" description and template access.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/value/value.h"

namespace orvanta::api {

struct Address {
  std::string Street;
  std::string City;
  std::string State;
  std::string PostalCode;

  static constexpr std::string_view kName = "Address";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("Street", "street", self.Street);
    v("City", "city", self.City);
    v("State", "state", self.State);
    v("PostalCode", "postalCode", self.PostalCode);
  }
};

// String gives the address line "street, city, state postalCode"; empty parts are kept.
std::string String(const Address& a);

// TextParts gives the pieces of the address line in order, for writers that append them
// one by one instead of building the line first.
inline std::array<std::string_view, 7> TextParts(const Address& a) {
  return {a.Street, ", ", a.City, ", ", a.State, " ", a.PostalCode};
}

struct Vendor {
  std::int64_t ID = 0;
  std::string URI;
  std::string Name;
  std::string Status;

  static constexpr std::string_view kName = "Vendor";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Name", "name", self.Name);
    v("Status", "status", self.Status);
  }
};

struct Customer {
  std::int64_t ID = 0;
  std::string URI;
  std::string Name;
  std::string Status;

  static constexpr std::string_view kName = "Customer";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Name", "name", self.Name);
    v("Status", "status", self.Status);
  }
};

struct Location {
  std::int64_t ID = 0;
  std::string URI;
  std::string Name;
  std::string RefNumber;
  double Lat = 0;
  double Lon = 0;
  api::Address Address;

  static constexpr std::string_view kName = "Location";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Name", "name", self.Name);
    v("RefNumber", "refNumber", self.RefNumber);
    v("Lat", "lat", self.Lat);
    v("Lon", "lon", self.Lon);
    v("Address", "address", self.Address);
  }
};

struct Owner {
  std::int64_t ID = 0;
  std::string URI;
  std::string Name;
  std::string Status;
  std::string Email;

  static constexpr std::string_view kName = "Owner";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Name", "name", self.Name);
    v("Status", "status", self.Status);
    v("Email", "email", self.Email);
  }
};

struct Tag {
  std::int64_t ID = 0;
  std::string URI;
  std::string Name;

  static constexpr std::string_view kName = "Tag";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Name", "name", self.Name);
  }
};

struct Tech {
  std::int64_t ID = 0;
  std::string Name;
  std::string Email;

  static constexpr std::string_view kName = "Tech";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("Name", "name", self.Name);
    v("Email", "email", self.Email);
  }
};

struct Appointment {
  std::int64_t ID = 0;
  std::string URI;
  std::string Name;
  std::string Status;
  std::optional<std::int64_t> WindowStart;
  std::optional<std::int64_t> WindowEnd;
  std::vector<Tech> Techs;
  bool Released = false;

  static constexpr std::string_view kName = "Appointment";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Name", "name", self.Name);
    v("Status", "status", self.Status);
    v("WindowStart", "windowStart", self.WindowStart);
    v("WindowEnd", "windowEnd", self.WindowEnd);
    v("Techs", "techs", self.Techs);
    v("Released", "released", self.Released);
  }
};

struct Term {
  std::int64_t ID = 0;
  std::string Name;

  static constexpr std::string_view kName = "Term";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("Name", "name", self.Name);
  }
};

struct Contract {
  std::int64_t ID = 0;
  std::string Name;

  static constexpr std::string_view kName = "Contract";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("Name", "name", self.Name);
  }
};

struct PrimaryContact {
  std::int64_t ID = 0;
  std::string URI;
  std::string Email;

  static constexpr std::string_view kName = "PrimaryContact";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("URI", "uri", self.URI);
    v("Email", "email", self.Email);
  }
};

struct Job {
  std::int64_t ID = 0;
  std::string Name;
  std::optional<std::string> CustomName;
  std::string Type;
  std::int64_t JobTypeWeight = 0;
  std::string Status;
  std::vector<std::string> Visibility;
  std::int64_t Number = 0;
  std::string RefNumber;
  std::optional<std::string> Description;
  // ScheduledDate and CompletedOn are the platform's time stamps.
  std::optional<std::int64_t> ScheduledDate;
  std::optional<std::int64_t> CompletedOn;
  std::string ServiceLine;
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
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("ID", "id", self.ID);
    v("Name", "name", self.Name);
    v("CustomName", "customName", self.CustomName);
    v("Type", "type", self.Type);
    v("JobTypeWeight", "jobTypeWeight", self.JobTypeWeight);
    v("Status", "status", self.Status);
    v("Visibility", "visibility", self.Visibility);
    v("Number", "number", self.Number);
    v("RefNumber", "refNumber", self.RefNumber);
    v("Description", "description", self.Description);
    v("ScheduledDate", "scheduledDate", self.ScheduledDate);
    v("CompletedOn", "completedOn", self.CompletedOn);
    v("ServiceLine", "serviceLine", self.ServiceLine);
    v("EstimatedPrice", "estimatedPrice", self.EstimatedPrice);
    v("Vendor", "vendor", self.Vendor);
    v("Customer", "customer", self.Customer);
    v("Location", "location", self.Location);
    v("Owner", "owner", self.Owner);
    v("Tags", "tags", self.Tags);
    v("Appointments", "appointments", self.Appointments);
    v("CurrentAppointment", "currentAppointment", self.CurrentAppointment);
    v("AssignedOffice", "assignedOffice", self.AssignedOffice);
    v("Offices", "offices", self.Offices);
    v("Terms", "terms", self.Terms);
    v("Contract", "contract", self.Contract);
    v("PrimaryContact", "primaryContact", self.PrimaryContact);
  }
};

// JobsData is the "data" member of a job search answer.
struct JobsData {
  std::vector<Job> Jobs;

  static constexpr std::string_view kName = "JobsData";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("Jobs", "jobs", self.Jobs);
  }
};

// JobsResponse is the whole job search answer.
struct JobsResponse {
  JobsData Data;

  static constexpr std::string_view kName = "JobsResponse";
  template <class V, class Self>
  static void Fields(V&& v, Self& self) {
    v("Data", "data", self.Data);
  }
};

// DescribeJobsData writes data as "%+v" prints it: {Jobs:[{ID:1 Name:… CustomName:<nil> …}]},
// optionals as their value or <nil>, every Address in its text form.
std::string DescribeJobsData(const JobsData& data);

// JobsValue gives the jobs as a list of records that templates can look into by field
// name ({{.Location.Name}}, {{.Location.Address}} prints the address line). The records
// point into the shared vector instead of copying it.
Value JobsValue(std::shared_ptr<const std::vector<Job>> jobs);

}  // namespace orvanta::api
