/*
 * Renders the web templates by name through one set and compares the resulting HTML with literal
 * text. The set is initialised once before each suite's tests, and a helper then executes a named
 * file or block into a string, noting an error as a test failure. Most comparisons first collapse
 * white space, so they check markup and order but not indentation. Page tests look for pieces in
 * sequence or for the exact fragment, and two tables feed invoice and job data to the result
 * fragments. Tests that expect an error execute the set directly, because the helper would count
 * it as a failure.
 */
#include "web_templates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "internal/assets/assets.h"

namespace orvanta::web {
namespace {

using Map = Value::Map;
using List = Value::List;
using testing::HasSubstr;
using testing::Not;

// FieldRecord stands in for the typed records (jobs, locations, addresses) that handlers pass.
class FieldRecord : public Record {
 public:
  // Leaving out the text gives an empty optional, which is different from a record whose text is
  // the empty string.
  explicit FieldRecord(std::map<std::string, Value, std::less<>> fields, std::optional<std::string> text = {})
      : fields_(std::move(fields)), text_(std::move(text)) {}
  // The empty optional means there is no such field. A field that exists but holds null comes back
  // as a Value instead, so the two cases stay apart.
  std::optional<Value> Field(std::string_view name) const override {
    auto it = fields_.find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> Text() const override { return text_; }
  // Falls back to a fixed marker when the record has no text. The flag makes no difference to the
  // result here.
  std::string Describe(bool) const override { return text_.value_or("{record}"); }

 private:
  // The transparent comparator std::less<> lets find take the string_view as it is. With the
  // default comparator the lookup in Field would not compile without first building a std::string.
  std::map<std::string, Value, std::less<>> fields_;
  std::optional<std::string> text_;
};

Value record(std::map<std::string, Value, std::less<>> fields, std::optional<std::string> text = {}) {
  // The pointer is converted to the base type shared_ptr<const Record> before the Value is built,
  // so the Value is made from a Record and not from this test's own class.
  return Value(std::shared_ptr<const Record>(std::make_shared<FieldRecord>(std::move(fields), std::move(text))));
}

// Builds a job as nested records: Location is a record with its own Name and Address. Address has
// no fields, only text, so whatever a template prints for it comes from that text. For example,
// location "L2" with address "2 Elm, Town, ST 00001" fills one table cell with "L2 2 Elm, Town, ST
// 00001". All four arguments are strings, so a swapped pair still compiles.
Value job(std::string name, std::string status, std::string location, std::string address) {
  return record({{"Name", std::move(name)},
                 {"Status", std::move(status)},
                 {"Location", record({{"Name", std::move(location)}, {"Address", record({}, std::move(address))}})}});
}

// normalized collapses every run of white space (line ends included) to one blank and trims
// the ends, so that markup can be compared without its indentation.
std::string normalized(const std::string& s) {
  std::string out;
  // Remembers that white space was seen but not yet written. The blank is held back until another
  // character follows, which is how trailing white space disappears.
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
      space = true;
      continue;
    }
    // The check for an empty result drops leading white space. White space is collapsed but not
    // removed between tags: "\r\n <p>\t a \n" becomes "<p> a", and "L1 , ,  </td>" keeps one blank
    // before the closing tag. Expected texts therefore need exactly one blank wherever the
    // template has any white space, and none where it has none.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Base for the plain tests and for both parameterised suites. Its helpers are static and
// protected, so the derived fixtures call them directly.
class WebTemplatesTest : public testing::Test {
 protected:
  // GoogleTest runs this once for each suite, including those of the derived fixtures. A full run
  // therefore initialises the templates several times in one process, and each of those calls has
  // to succeed.
  static void SetUpTestSuite() { ASSERT_TRUE(InitializeWebTemplates().has_value()); }

  // Without an argument the template gets a null Value as its data.
  static std::string render(std::string_view name, const Value& data = Value()) {
    std::string out;
    auto st = WebTemplates().Execute(out, name, data);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed render is
    // recorded and the test goes on with whatever was written. The error is read only when the
    // check fails, because the streamed message is not evaluated on success.
    EXPECT_TRUE(st.has_value()) << name << ": " << st.error().message;
    return out;
  }
};

// Define-only files render nothing; invoice_search_results.html renders its one CR LF.
TEST_F(WebTemplatesTest, FileNamedTemplates) {
  for (const char* name : {"admin.html", "assets.html", "companies.html", "dashboard.html", "document_upload.html",
                           "invoice_search.html", "job_search_inputs.html", "job_search_results.html", "jobs.html"})
    EXPECT_EQ(render(name), "") << name;
  // The raw output is compared here, since normalized would turn the lone line end into an empty
  // string and hide it.
  EXPECT_EQ(render("invoice_search_results.html"), "\r\n");
}

// The root template and unknown names fail and write nothing.
TEST_F(WebTemplatesTest, RootAndUndefinedFail) {
  // Both failing calls append to the same string, so the single check at the end shows that
  // neither wrote anything.
  std::string out;
  auto root = WebTemplates().Execute(out, "", Value());
  ASSERT_FALSE(root.has_value());
  EXPECT_THAT(root.error().message, HasSubstr("\"\" is an incomplete or empty template"));
  auto missing = WebTemplates().Execute(out, "contacts.html", Map{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message, HasSubstr("\"contacts.html\" is undefined"));
  EXPECT_EQ(out, "");
}

// expectInOrder checks that each part occurs in text after the one before it.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  // The search position moves past each match, so parts cannot overlap and a part listed twice
  // must occur twice. Text between two parts is ignored; where nothing may stand in between, the
  // neighbouring markup has to be written as one part.
  std::size_t at = 0;
  for (const std::string& p : parts) {
    std::size_t found = text.find(p, at);
    // A fatal failure leaves only this helper. The calling test carries on with its next
    // statement.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << p;
    at = found + p.size();
  }
}

// The browser refuses the script when its hash differs from the integrity value, so the address
// and the hash have to change together. The layout and the sign-in page are both checked against
// this one text.
const char* const kHtmxScript =
    "<script src=\"https://unpkg.com/htmx.org@1.9.6/dist/htmx.min.js\" "
    "integrity=\"sha384-FhXw7b6AlE/jyjlZH5iHa/tTe9EpJ1Y55RjcgPbjeWMskSxZt1v9qkxLJWNJaGni\" "
    "crossorigin=\"anonymous\"></script>";
// kConsoleScript is the console's own script, which shows failed and running requests.
const char* const kConsoleScript = "<script src=\"/static/js/console.js\" defer></script>";

// The console page: head in order, the fifteen navigation links, the logout button, and
// the dashboard block with its boxes in the content area.
TEST_F(WebTemplatesTest, LayoutRendersWholeConsolePage) {
  // The record has no fields and no text, which shows that the page renders without any data from
  // the handler. The job list inside it then falls back to its no-jobs line.
  std::string page = normalized(render("layout.html", record({})));
  expectInOrder(
      page, {"<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"UTF-8\">",
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
             "<title>Orvanta Tools</title>", kHtmxScript, "<link rel=\"stylesheet\" href=\"/static/css/styles.css\">",
             kConsoleScript, "</head>", "<body class=\"flex h-screen bg-gray-100\">", "<aside class=\"sidebar\">",
             "<h1 class=\"title\">Orvanta Tools</h1>", "<nav>", "<ul>"});
  // The order of the pairs is the order expected in the sidebar.
  const std::vector<std::pair<std::string, std::string>> nav = {{"Dashboard", "/"},
                                                                {"Jobs", "/jobs"},
                                                                {"Assets", "/assets"},
                                                                {"Companies", "/companies"},
                                                                {"Contacts", "/contacts"},
                                                                {"Contracts", "/contracts"},
                                                                {"Generic Tools", "/generic"},
                                                                {"Invoices", "/invoices"},
                                                                {"Locations", "/locations"},
                                                                {"Notifications", "/notifications"},
                                                                {"Quotes", "/quotes"},
                                                                {"Services", "/services"},
                                                                {"Tags", "/tags"},
                                                                {"Users", "/users"},
                                                                {"Admin", "/admin"}};
  std::vector<std::string> links;
  // Each path is expected twice, in href for ordinary navigation and in hx-get for loading into
  // the content area.
  for (const auto& [text, path] : nav)
    links.push_back("<li><a href=\"" + path + "\" hx-get=\"" + path + "\" hx-target=\"#content\">" + text +
                    "</a></li>");
  // The closing tags form one part, so nothing may stand between the end of the list and the end
  // of the sidebar.
  links.push_back("</ul> </nav> </aside>");
  links.push_back(
      "<main class=\"main-content\"> <header class=\"header\"> "
      "<button class=\"logout-btn\" hx-post=\"/logout\">Logout</button> </header> "
      "<div id=\"content\" class=\"content\"> <h2>Dashboard</h2>");
  links.push_back("No jobs found matching your search criteria.");
  links.push_back("</main> </body> </html>");
  // This second call searches from the start of the page again. The order is checked within each
  // list of parts, not between the head and the links.
  expectInOrder(page, links);
  // Equal counts show that no tag is cut short. Angle brackets in data do not disturb the count,
  // as they are escaped.
  EXPECT_EQ(std::count(page.begin(), page.end(), '<') - std::count(page.begin(), page.end(), '>'), 0);
  // The search starts at the last link, so the earlier items do not count and any list item after
  // it fails the test.
  EXPECT_EQ(page.find("<li>", page.find("Admin</a></li>")), std::string::npos) << "more than fifteen links";
}

// The dashboard block: heading, welcome line, the invoice search box, the job box with its
// empty results, and the companies link, each in its dashboard box.
TEST_F(WebTemplatesTest, ContentIsTheDashboard) {
  std::string page = normalized(render("content", record({})));
  // The nested boxes are rendered on their own and put into the expected text, so this test fixes
  // only the frame around them; their contents are checked by their own tests. The pieces fit
  // together because normalized trims both ends and the literals supply the single blanks.
  EXPECT_EQ(page,
            "<h2>Dashboard</h2> <p>Welcome to the Orvanta Tools Dashboard.</p> <div class=\"dashboard-grid\"> "
            "<div class=\"dashboard-item\"> " +
                normalized(render("invoice_search")) + " </div> <div class=\"dashboard-item\"> " +
                normalized(render("document_upload")) +
                " </div> <div class=\"dashboard-item\"> <h3>Manage Companies</h3> "
                "<a href=\"/companies\" hx-get=\"/companies\" hx-target=\"#content\">View Companies</a> </div> </div>");
}

// The invoice search box carries the htmx attributes that send the typed term and show the spinner.
TEST_F(WebTemplatesTest, InvoiceSearchBox) {
  // The whole block is compared, because its attributes depend on each other: hx-target and
  // hx-indicator must name the ids of the two div elements below the input. The trigger sends a
  // request only when the text has changed and typing has paused for 500 ms.
  EXPECT_EQ(normalized(render("invoice_search")),
            "<h2>Update Invoice Status</h2> <div class=\"content\"> <h3 class=\"submenu-header\">Search Invoice</h3> "
            "<div id=\"search-container\"> <input class=\"card-input\" type=\"text\" name=\"search\" "
            "placeholder=\"Enter invoice number or id\" hx-get=\"/invoices\" hx-trigger=\"keyup changed delay:500ms\" "
            "hx-target=\"#invoice-search-results\" hx-indicator=\"#loading-indicator\"> "
            "<div id=\"loading-indicator\" class=\"htmx-indicator\"> <span>Searching...</span> "
            "<div class=\"loading-indicator\"></div> </div> </div> <br> "
            "<div id=\"invoice-search-results\" class=\"fade-me-out\"></div> </div>");
}

// The job box renders the filter form with its six named fields and the empty results.
TEST_F(WebTemplatesTest, DocumentUploadHoldsJobFilterForm) {
  // One job is passed in on purpose, so that the check for table cells at the end has something
  // that could leak.
  std::string box = normalized(render("document_upload", Map{{"Jobs", List{job("x", "y", "z", "w")}}}));
  expectInOrder(
      box, {"<h2>Document Uploads</h2>", "<div class=\"content\">", "<h3 class=\"submenu-header\">Filter Jobs</h3>",
            "<form id=\"filter-form\" class=\"submenu-grid\" hx-get=\"/jobs\" hx-target=\"#job-results\" "
            "hx-swap=\"innerHTML\" hx-disabled-elt=\"find button[type=submit]\">",
            "<div class=\"inline-input-group\"> <div class=\"input-group\"> "
            "<label for=\"job_number\">Job Number</label>",
            "id=\"job_number\" name=\"refNumber\"", "placeholder=\"Enter Job Name\"",
            "<label for=\"name\">Company</label>", "id=\"name\" name=\"name\"", "placeholder=\"Enter Company Name\"",
            "</div> </div> <div class=\"inline-input-group\">",
            "<label for=\"status\">Status</label> <select id=\"status\" name=\"status\" class=\"card-input\"> "
            "<option value=\"\">Select Status</option> <option value=\"open\">Open</option> "
            "<option value=\"closed\">Closed</option> <option value=\"all\">All</option> </select>",
            "<label for=\"tags\">Tags</label>", "id=\"tags\" name=\"tags\"", "placeholder=\"Enter Tags\"",
            "<label for=\"schedule_from\">Schedule From</label>",
            "<input type=\"date\" id=\"schedule_from\" name=\"dueByBegin\" class=\"card-input\">",
            "<label for=\"schedule_to\">Schedule To</label>",
            "<input type=\"date\" id=\"schedule_to\" name=\"dueByEnd\" class=\"card-input\">",
            "</div> </div> <div class=\"inline-input-group\"> </div> <div class=\"form-footer\"> "
            "<button type=\"submit\" class=\"btn-primary\" hx-on=\"click\">Search</button> "
            "<div class=\"htmx-indicator loading-indicator\"></div> "
            "<button type=\"reset\" class=\"warning-button\">Reset</button> </div> </form> </div>",
            // The results part gets no data, so the caller's jobs never show here.
            "<div id=\"job-results\" class=\"submenu-container\"> "
            "<p>No jobs found matching your search criteria.</p> </div>"});
  EXPECT_EQ(std::count(box.begin(), box.end(), '<') - std::count(box.begin(), box.end(), '>'), 0);
  // A rendered job would bring table cells. The one-letter job texts are not searched for, since
  // they could match ordinary markup.
  EXPECT_THAT(box, Not(HasSubstr("<td>")));
}

// The sign-in page: head in order, the form posting with htmx, and the empty message area.
TEST_F(WebTemplatesTest, LoginPage) {
  std::string page = normalized(render("login.html"));
  // Everything is joined into one part, so the page must match without gaps from the doctype to
  // the closing html tag. The std::string around the first constant is needed because two
  // character pointers cannot be added.
  expectInOrder(
      page, {"<!DOCTYPE html> <html lang=\"en\"> <head> <meta charset=\"UTF-8\"> "
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"> "
             "<title>Login - Orvanta Tools</title> " +
             std::string(kHtmxScript) + " <link rel=\"stylesheet\" href=\"/static/css/styles.css\"> " + kConsoleScript +
             " </head> "
             "<body class=\"bg-gray flex-center\"> <div class=\"login-container\"> "
             "<h1 class=\"login-title\">Orvanta Tools</h1> "
             "<h2 class=\"login-subtitle\">Bricklow Edition</h2> "
             "<form hx-post=\"/login\" hx-target=\"#login-message\" "
             "hx-disabled-elt=\"find button[type=submit]\"> "
             "<div class=\"input-group\"> <label for=\"email\">Email</label> "
             "<input type=\"email\" id=\"email\" name=\"email\" required class=\"input-field\"> </div> "
             "<div class=\"input-group\"> <label for=\"password\">Password</label> "
             "<input type=\"password\" id=\"password\" name=\"password\" required class=\"input-field\"> "
             "</div> <div class=\"form-footer\"> "
             "<button type=\"submit\" class=\"btn-primary\">Sign In</button> "
             "<a href=\"#\" class=\"forgot-password\">Forgot Password?</a> </div> </form> "
             "<div id=\"login-message\" class=\"login-message\"></div> </div> </body> </html>"});
  // The form is sent by hx-post alone. The leading blank limits the search to the start of an
  // attribute.
  EXPECT_THAT(page, Not(HasSubstr(" action=")));
  EXPECT_THAT(page, Not(HasSubstr(" method=")));
}

// The blocks that nothing renders still hold their texts.
TEST_F(WebTemplatesTest, UnusedBlocks) {
  // These names lack ".html" and so pick the define blocks. The file template "admin.html" renders
  // to nothing, while the block "admin" holds the markup.
  EXPECT_EQ(normalized(render("admin")), "<h2>Admin</h2> <p>Manage your assets here.</p>");
  EXPECT_EQ(normalized(render("assets")), "<h2>Assets</h2> <p>Manage your assets here.</p>");
  EXPECT_EQ(normalized(render("companies")), "<h2>Companies</h2> <p>Manage your companies here.</p>");
  EXPECT_EQ(normalized(render("jobs")),
            "<div class=\"submenu-container\"> <h2 class=\"submenu-header\">Jobs</h2> <div class=\"submenu-grid\"> "
            "<div class=\"submenu-item\"> <h3 class=\"submenu-title\">Search Job</h3> "
            "<input type=\"text\" placeholder=\"Enter Job ID\" class=\"submenu-input\"> "
            "<button class=\"submenu-button\">Search</button> </div> "
            "<div class=\"submenu-item\"> <h3 class=\"submenu-title\">Recent Jobs</h3> <ul class=\"submenu-list\"> "
            "<li>Job #12345</li> <li>Job #67890</li> <li>Job #54321</li> </ul> </div> "
            "<div class=\"submenu-item\"> <h3 class=\"submenu-title\">Create New Job</h3> "
            "<button class=\"submenu-button\">Create Job</button> </div> "
            "<div class=\"submenu-item\"> <h3 class=\"submenu-title\">Job Reports</h3> "
            "<button class=\"submenu-button\">Generate Report</button> </div> </div> </div>");
}

// No HTML comment of the template files reaches any rendered answer.
TEST_F(WebTemplatesTest, NoCommentsReachAnswers) {
  for (const char* name : {"layout.html", "login.html", "content", "invoice_search", "document_upload",
                           "job_search_inputs", "job_search_results", "invoice_search_results", "jobs", "admin"}) {
    // The invoice number makes the invoice fragment take its details branch, so that branch is
    // searched too. The output is left as rendered.
    std::string out = render(name, Map{{"invoiceNumber", "I-1"}});
    EXPECT_THAT(out, Not(HasSubstr("<!--"))) << name;
    // The search is case-sensitive, so the class name "sidebar" in the layout does not match.
    EXPECT_THAT(out, Not(HasSubstr("Sidebar"))) << name;
    EXPECT_THAT(out, Not(HasSubstr("as needed"))) << name;
  }
}

struct ResultsCase {
  // Also becomes the last part of the test's name, so it must be unique within its table and use
  // only letters, digits and underscores.
  std::string name;
  Value data;
  std::string want;  // the whole fragment, white space collapsed
  // PrintTo names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const ResultsCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from WebTemplatesTest.
class InvoiceResultsTest : public WebTemplatesTest, public testing::WithParamInterface<ResultsCase> {};

// The invoice fragment shows the first case that holds: error, not found, details, or the fallback.
TEST_P(InvoiceResultsTest, Renders) {
  EXPECT_EQ(normalized(render("invoice_search_results", GetParam().data)), GetParam().want);
}

// Starts from a complete invoice and lays the extra entries over it, so a key given in extra
// replaces the default. For example, invoice({{"customer", nullptr}}) has five keys, and
// invoice({}) has just the four defaults.
Value::Map invoice(Value::Map extra) {
  Value::Map m{{"invoiceNumber", "INV-7"}, {"totalPrice", 1234.5}, {"status", "ok"}, {"id", "5678"}};
  for (auto& [k, v] : extra) m[k] = v;
  return m;
}

// The template puts Action into hx-put, ConfirmText into hx-confirm and Class into class, and
// prints Label as the button's text. The arguments are all strings, so their order needs care.
Value button(std::string action, std::string confirm, std::string cls, std::string label) {
  return Map{{"Action", std::move(action)},
             {"ConfirmText", std::move(confirm)},
             {"Class", std::move(cls)},
             {"Label", std::move(label)}};
}

// Matches the defaults in invoice(), so the two change together; the id is not shown. Cases with
// buttons spell the text out in full, because the buttons stand between the heading and the first
// line.
const std::string kDetails =
    "<h3>Invoice Details</h3> <p><strong>Invoice Number:</strong> INV-7</p> "
    "<p><strong>Total Price:</strong> $1234.5</p> <p><strong>Status:</strong> ok</p>";

// The fragment tests values for truth, so an invoice number of "" or 0 gives the fallback, and a
// null or empty customer leaves its line out. A customer map with only an id counts as true and
// prints the line with an empty name. Numbers print in their shortest form and are then escaped:
// 1234.0 gives 1234, while 1.5e6 gives 1.5e+06, whose plus sign becomes &#43; in the page.
INSTANTIATE_TEST_SUITE_P(
    Table, InvoiceResultsTest,
    testing::ValuesIn(std::vector<ResultsCase>{
        {"ErrorEscapesTerm", Map{{"Error", true}, {"ErrorMsg", "No invoice found for: A<B"}, {"SearchTerm", "A<B"}},
         "<div class=\"not-found\"> No invoice found for: A&lt;B <p>Search term: \"A&lt;B\"</p> </div>"},
        {"Forbidden",
         Map{{"Error", true}, {"ErrorMsg", "You do not have permission to view this invoice."}, {"SearchTerm", "42"}},
         "<div class=\"not-found\"> You do not have permission to view this invoice. "
         "<p>Search term: \"42\"</p> </div>"},
        {"NotFound", Map{{"NotFound", true}, {"ErrorMsg", "No invoice found for: X1"}, {"SearchTerm", "X1"}},
         "<div class=\"not-found\"> No invoice found for: X1 <p>Search term: \"X1\"</p> </div>"},
        {"NothingToShow", Map{}, "<p>Unexpected response. Please try again.</p>"},
        {"EmptyInvoiceNumber", Map{{"invoiceNumber", ""}, {"status", "ok"}},
         "<p>Unexpected response. Please try again.</p>"},
        {"ZeroInvoiceNumber", Map{{"invoiceNumber", 0.0}}, "<p>Unexpected response. Please try again.</p>"},
        {"NoButtonsKey", invoice({}), kDetails},
        {"NumericInvoiceNumber", Map{{"invoiceNumber", 1234.0}, {"totalPrice", 100.0}, {"status", "draft"}},
         "<h3>Invoice Details</h3> <p><strong>Invoice Number:</strong> 1234</p> "
         "<p><strong>Total Price:</strong> $100</p> <p><strong>Status:</strong> draft</p>"},
        {"MillionPrice", Map{{"invoiceNumber", "I"}, {"totalPrice", 1.5e6}, {"status", "ok"}},
         "<h3>Invoice Details</h3> <p><strong>Invoice Number:</strong> I</p> "
         "<p><strong>Total Price:</strong> $1.5e&#43;06</p> <p><strong>Status:</strong> ok</p>"},
        {"ButtonsInOrder",
         invoice({{"buttons", List{button("/draft-invoice/5678", "Are you sure you want to draft this invoice?",
                                          "success-button", "Draft Invoice"),
                                   button("/void-invoice/5678", "Are you sure you want to void this invoice?",
                                          "warning-button", "Void Invoice")}}}),
         "<h3>Invoice Details</h3> "
         "<button hx-put=\"/draft-invoice/5678\" hx-confirm=\"Are you sure you want to draft this invoice?\" "
         "hx-target=\"#invoice-search-results\" class=\"success-button\">Draft Invoice</button> "
         "<button hx-put=\"/void-invoice/5678\" hx-confirm=\"Are you sure you want to void this invoice?\" "
         "hx-target=\"#invoice-search-results\" class=\"warning-button\">Void Invoice</button> "
         "<p><strong>Invoice Number:</strong> INV-7</p> <p><strong>Total Price:</strong> $1234.5</p> "
         "<p><strong>Status:</strong> ok</p>"},
        {"ApostrophesEscaped",
         invoice({{"buttons", List{button("/ok-invoice/5678", "Don't you?", "success-button", "It's \"OK\"")}}}),
         "<h3>Invoice Details</h3> "
         "<button hx-put=\"/ok-invoice/5678\" hx-confirm=\"Don&#39;t you?\" hx-target=\"#invoice-search-results\" "
         "class=\"success-button\">It&#39;s &#34;OK&#34;</button> "
         "<p><strong>Invoice Number:</strong> INV-7</p> <p><strong>Total Price:</strong> $1234.5</p> "
         "<p><strong>Status:</strong> ok</p>"},
        {"CustomerJobLocationItems",
         invoice({{"customer", Map{{"name", "Acme & Sons"}}},
                  {"job", Map{{"name", "J-1"}}},
                  {"location", Map{{"name", "Depot"}}},
                  {"items", List{Map{{"description", "Labor"}, {"totalPrice", 100.0}},
                                 Map{{"description", "Parts"}, {"totalPrice", 99.5}}}}}),
         kDetails + " <p><strong>Customer:</strong> Acme &amp; Sons</p> <p><strong>Job:</strong> J-1</p> "
                    "<p><strong>Location:</strong> Depot</p> <h4>Items:</h4> <ul> <li>Labor - $100</li> "
                    "<li>Parts - $99.5</li> </ul>"},
        {"CustomerNull", invoice({{"customer", nullptr}}), kDetails},
        {"CustomerEmptyMap", invoice({{"customer", Map{}}}), kDetails},
        {"CustomerWithoutName", invoice({{"customer", Map{{"id", 3.0}}}}),
         kDetails + " <p><strong>Customer:</strong> </p>"},
        {"ItemsEmpty", invoice({{"items", List{}}}), kDetails},
    }),
    [](const auto& info) { return info.param.name; });

// A customer given as text stops rendering inside the Customer line, keeping what was written.
TEST_F(WebTemplatesTest, CustomerAsTextFailsAfterPartialOutput) {
  std::string out;
  // The text "Acme" counts as true, so the Customer line is opened, and only then does reading
  // name from a text fail.
  auto st = WebTemplates().Execute(out, "invoice_search_results", invoice({{"customer", "Acme"}}));
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().message, HasSubstr("invoice_search_results.html:"));
  EXPECT_THAT(st.error().message, HasSubstr("<.customer.name>"));
  // The output is checked unnormalized, because trimming would remove the blank at its end. That
  // blank shows that writing stopped exactly where the name belongs.
  EXPECT_TRUE(out.ends_with("<p><strong>Customer:</strong> ")) << out;
  EXPECT_THAT(out, HasSubstr("<p><strong>Status:</strong> ok</p>"));
}

class JobResultsTest : public WebTemplatesTest, public testing::WithParamInterface<ResultsCase> {};

// The job list shows the error box, the table of jobs, or the no-jobs line, inside #job-results.
TEST_P(JobResultsTest, Renders) {
  // The surrounding div is added here for every case, so the table below lists only what stands
  // inside it.
  EXPECT_EQ(normalized(render("job_search_results", GetParam().data)),
            "<div id=\"job-results\" class=\"submenu-container\"> " + GetParam().want + " </div>");
}

// Expected for null data, for a missing Jobs key and for an empty list alike.
const std::string kNoJobs = "<p>No jobs found matching your search criteria.</p>";

// A false Error behaves like a missing one and lets the jobs through. The location cell joins name
// and address with one blank, even when the address has only separators: "L1" and ", ,  " give "L1
// , , " once the white space is collapsed. The two-job case also shows that rows keep the order of
// the list and that the heading row appears once.
INSTANTIATE_TEST_SUITE_P(
    Table, JobResultsTest,
    testing::ValuesIn(std::vector<ResultsCase>{
        {"NoData", Value(), kNoJobs},
        {"JobsMissing", Map{{"Title", "Jobs"}}, kNoJobs},
        {"JobsEmpty", Map{{"Jobs", List{}}}, kNoJobs},
        {"Error", Map{{"Error", true}, {"ErrorMsg", "Failed to fetch jobs. Please try again later."}, {"Jobs", List{}}},
         "<div class=\"not-found\"> Failed to fetch jobs. Please try again later. </div>"},
        {"ErrorFalseShowsJobs",
         Map{{"Error", false},
             {"Jobs", List{job("Boiler <check>", "open", "Plant", "1 Main St, Springfield, IL 62701")}}},
         "<h3>Search Results</h3> <table> <thead> <tr> <th>Job Name</th> <th>Location</th> <th>Status</th> </tr> "
         "</thead> <tbody> <tr> <td>Boiler &lt;check&gt;</td> <td>Plant 1 Main St, Springfield, IL 62701</td> "
         "<td>open</td> </tr> </tbody> </table>"},
        {"TwoJobsInOrder",
         Map{{"Jobs", List{job("A", "open", "L1", ", ,  "), job("B", "closed", "L2", "2 Elm, Town, ST 00001")}}},
         "<h3>Search Results</h3> <table> <thead> <tr> <th>Job Name</th> <th>Location</th> <th>Status</th> </tr> "
         "</thead> <tbody> <tr> <td>A</td> <td>L1 , , </td> <td>open</td> </tr> <tr> <td>B</td> "
         "<td>L2 2 Elm, Town, ST 00001</td> <td>closed</td> </tr> </tbody> </table>"},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta::web
