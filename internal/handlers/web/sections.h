#pragma once
// The navigation's further sections. Admin, assets and companies render from the embedded
// templates given to them; the other nine render from template files in the working
// directory, read again on every request so that edits show without a restart.

#include "internal/http/handler.h"

namespace orvanta::tmpl {
class Set;
}

namespace orvanta::handlers::web {

http::Handler AdminHandler(const tmpl::Set& templates);
http::Handler AssetsHandler(const tmpl::Set& templates);
http::Handler CompaniesHandler(const tmpl::Set& templates);

http::Handler ContactsHandler();
http::Handler ContractsHandler();
http::Handler GenericHandler();
http::Handler LocationsHandler();
http::Handler NotificationsHandler();
http::Handler QuotesHandler();
http::Handler ServicesHandler();
http::Handler TagsHandler();
http::Handler UsersHandler();

}  // namespace orvanta::handlers::web
