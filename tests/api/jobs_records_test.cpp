#include "internal/api/jobs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/record/field_types.h"

namespace orvanta::api {
namespace {

// The address line keeps empty parts, so an empty address is two commas and three blanks.
TEST(AddressTest, TextForm) {
  EXPECT_EQ(String(Address{"1 Main St", "Springfield", "IL", "62701"}), "1 Main St, Springfield, IL 62701");
  EXPECT_EQ(String(Address{}), ", ,  ");
}

std::shared_ptr<const std::vector<Job>> sampleJobs() {
  auto jobs = std::make_shared<std::vector<Job>>(2);
  Job& a = (*jobs)[0];
  a.ID = 1;
  a.Name = "Boiler check";
  a.Status = "open";
  a.Location.Name = "Plant";
  a.Location.Address = Address{"1 Main St", "Springfield", "IL", "62701"};
  a.Tags = {Tag{7, "/tag/7", "urgent"}};
  a.EstimatedPrice = 99.5;
  (*jobs)[1].Name = "Second";
  return jobs;
}

// Templates reach every field by its Go-style name, nested records included, and an
// address prints as its line.
TEST(JobsValueTest, FieldsByName) {
  Value v = JobsValue(sampleJobs());
  const Value::List* list = v.AsList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  const Record* job = (*list)[0].AsRecord();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(PrintText(*job->Field("Name")), "Boiler check");
  EXPECT_EQ(PrintText(*job->Field("Status")), "open");
  EXPECT_EQ(*job->Field("ID")->AsInteger(), 1);
  EXPECT_EQ(*job->Field("EstimatedPrice")->AsNumber(), 99.5);
  EXPECT_TRUE(job->Field("CustomName")->IsNull());
  EXPECT_FALSE(job->Field("Nope"));
  // Field gives a value that owns its record, so each is held while looked into.
  Value location = *job->Field("Location");
  ASSERT_NE(location.AsRecord(), nullptr);
  EXPECT_EQ(PrintText(*location.AsRecord()->Field("Name")), "Plant");
  EXPECT_EQ(PrintText(*location.AsRecord()->Field("Address")), "1 Main St, Springfield, IL 62701");
  Value tags = *job->Field("Tags");
  ASSERT_NE(tags.AsList(), nullptr);
  EXPECT_EQ(PrintText(*(*tags.AsList())[0].AsRecord()->Field("Name")), "urgent");
  // A job without a location prints an empty name and the empty address line.
  Value second = *(*list)[1].AsRecord()->Field("Location");
  EXPECT_EQ(PrintText(*second.AsRecord()->Field("Name")), "");
  EXPECT_EQ(PrintText(*second.AsRecord()->Field("Address")), ", ,  ");
}

// The records stay usable after the caller dropped its own handle on the job list.
TEST(JobsValueTest, KeepsJobsAlive) {
  Value v = JobsValue(sampleJobs());
  Value location = *(*v.AsList())[0].AsRecord()->Field("Location");
  v = Value();
  EXPECT_EQ(PrintText(*location.AsRecord()->Field("Name")), "Plant");
}

// The "%+v" form names every field, writes absent optionals as <nil> and addresses as lines.
TEST(DescribeJobsDataTest, WithFieldNames) {
  JobsData data;
  data.Jobs = *sampleJobs();
  data.Jobs.resize(1);
  data.Jobs[0].CustomName = "";
  data.Jobs[0].Appointments = {Appointment{}};
  const std::string want =
      "{Jobs:[{ID:1 Name:Boiler check CustomName: Type: JobTypeWeight:0 Status:open Visibility:[] Number:0 "
      "RefNumber: Description:<nil> ScheduledDate:<nil> CompletedOn:<nil> ServiceLine: EstimatedPrice:99.5 "
      "Vendor:{ID:0 URI: Name: Status:} Customer:{ID:0 URI: Name: Status:} "
      "Location:{ID:0 URI: Name:Plant RefNumber: Lat:0 Lon:0 Address:1 Main St, Springfield, IL 62701} "
      "Owner:{ID:0 URI: Name: Status: Email:} Tags:[{ID:7 URI:/tag/7 Name:urgent}] "
      "Appointments:[{ID:0 URI: Name: Status: WindowStart:<nil> WindowEnd:<nil> Techs:[] Released:false}] "
      "CurrentAppointment:{ID:0 URI: Name: Status: WindowStart:<nil> WindowEnd:<nil> Techs:[] Released:false} "
      "AssignedOffice:{ID:0 URI: Name: RefNumber: Lat:0 Lon:0 Address:, ,  } Offices:[] Terms:<nil> "
      "Contract:<nil> PrimaryContact:<nil>}]}";
  EXPECT_EQ(DescribeJobsData(data), want);
}

// Texts of every short and long length come out whole, also where they cross the end of
// the writer's own buffer, which a long list of tags does many times over.
TEST(DescribeJobsDataTest, TextsOfEveryLength) {
  std::vector<Tag> tags;
  std::string want = "[";
  for (int round = 0; round < 60; ++round) {
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string name;
      for (std::size_t i = 0; i < n; ++i) name += static_cast<char>('a' + (i + n + round) % 26);
      const std::int64_t id = round * 100 + static_cast<std::int64_t>(n);
      if (!tags.empty()) want += ' ';
      want += "{ID:" + std::to_string(id) + " URI:/t" + name.substr(0, n % 7) + " Name:" + name + "}";
      tags.push_back(Tag{id, "/t" + name.substr(0, n % 7), name});
    }
  }
  want += "]";
  EXPECT_EQ(record::Describe(tags, true), want);
}

// Numbers print as FormatNumber prints them, whether they come again (office coordinates
// in every job) or are new, and however many distinct ones a list holds.
TEST(DescribeJobsDataTest, NumbersRepeatedAndNew) {
  std::vector<Location> places;
  std::string want = "[";
  for (int i = 0; i < 900; ++i) {
    Location place;
    place.ID = i;
    place.Lat = 30 + (i % 150) * 0.0137;  // 150 values, each coming six times
    place.Lon = -100 - i * 0.001;         // a new value every time
    if (i % 97 == 0) place.Lat = i % 2 ? -0.0 : 1e21;
    if (!places.empty()) want += ' ';
    want += "{ID:" + std::to_string(i) + " URI: Name: RefNumber: Lat:" + FormatNumber(place.Lat) +
            " Lon:" + FormatNumber(place.Lon) + " Address:, ,  }";
    places.push_back(place);
  }
  want += "]";
  EXPECT_EQ(record::Describe(places, true), want);
}

// A long list reads as its jobs written one by one, in order, a blank between two.
TEST(DescribeJobsDataTest, LongListInOrder) {
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3001}}) {
    SCOPED_TRACE(count);
    JobsData data;
    std::string want = "{Jobs:[";
    for (std::size_t i = 0; i < count; ++i) {
      Job job;
      job.Status = "open";
      job.Location.Name = "Plant";
      job.Tags = {Tag{7, "/tag/7", "urgent"}};
      job.ID = static_cast<std::int64_t>(i);
      job.Name = "job " + std::to_string(i);
      if (i) want += ' ';
      want += record::Describe(job, true);
      data.Jobs.push_back(std::move(job));
    }
    want += "]}";
    EXPECT_EQ(DescribeJobsData(data), want);
  }
}

// A whole job decodes from the platform's keys into every record field.
TEST(JobDecodingTest, FullJob) {
  auto r = record::DecodeJSON<JobsResponse>(R"({"data":{"jobs":[{"id":42,"name":"N","customName":"C","type":"T",
      "jobTypeWeight":3,"status":"open","visibility":["office"],"number":1001,"refNumber":"R-1",
      "description":"D","scheduledDate":1700000000,"completedOn":null,"serviceLine":"HVAC","estimatedPrice":250,
      "vendor":{"id":1,"uri":"/v/1","name":"V","status":"active"},"customer":{"id":2,"name":"Cu"},
      "location":{"id":3,"name":"L","refNumber":"LR","lat":41.5,"lon":-87.25,
                  "address":{"street":"1 Main St","city":"Springfield","state":"IL","postalCode":"62701"}},
      "owner":{"id":4,"email":"o@example.com"},"tags":[{"id":5,"name":"t"}],
      "appointments":[{"id":6,"windowStart":1,"windowEnd":2,"techs":[{"id":7,"name":"Tech","email":"t@x"}],"released":true}],
      "currentAppointment":{"id":6},"assignedOffice":{"name":"Office"},"offices":[{"name":"O1"},{"name":"O2"}],
      "terms":{"id":8,"name":"Net 30"},"contract":{"id":9,"name":"K"},"primaryContact":{"id":10,"uri":"/c/10","email":"p@x"}}]}})");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->Data.Jobs.size(), 1u);
  const Job& j = r->Data.Jobs[0];
  EXPECT_EQ(j.ID, 42);
  EXPECT_EQ(j.ScheduledDate, 1700000000);
  EXPECT_FALSE(j.CompletedOn);
  EXPECT_EQ(j.EstimatedPrice, 250.0);
  EXPECT_EQ(String(j.Location.Address), "1 Main St, Springfield, IL 62701");
  EXPECT_EQ(j.Location.Lon, -87.25);
  ASSERT_EQ(j.Appointments.size(), 1u);
  EXPECT_EQ(j.Appointments[0].Techs[0].Email, "t@x");
  EXPECT_TRUE(j.Appointments[0].Released);
  EXPECT_EQ(j.Offices[1].Name, "O2");
  EXPECT_EQ(j.Terms->Name, "Net 30");
  EXPECT_EQ(j.Contract->ID, 9);
  EXPECT_EQ(j.PrimaryContact->Email, "p@x");
}

}  // namespace
}  // namespace orvanta::api
