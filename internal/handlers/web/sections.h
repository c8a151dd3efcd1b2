#pragma once
// The navigation's further sections. Admin, assets and companies render from the
// embedded templates; the other nine render from template files in the working
// directory, read again on every request so that edits show without a restart.

#include "internal/http/handler.h"

namespace orvanta::handlers::web {

void AdminHandler(http::ResponseWriter& w, const http::Request& r);
void AssetsHandler(http::ResponseWriter& w, const http::Request& r);
void CompaniesHandler(http::ResponseWriter& w, const http::Request& r);

void ContactsHandler(http::ResponseWriter& w, const http::Request& r);
void ContractsHandler(http::ResponseWriter& w, const http::Request& r);
void GenericHandler(http::ResponseWriter& w, const http::Request& r);
void LocationsHandler(http::ResponseWriter& w, const http::Request& r);
void NotificationsHandler(http::ResponseWriter& w, const http::Request& r);
void QuotesHandler(http::ResponseWriter& w, const http::Request& r);
void ServicesHandler(http::ResponseWriter& w, const http::Request& r);
void TagsHandler(http::ResponseWriter& w, const http::Request& r);
void UsersHandler(http::ResponseWriter& w, const http::Request& r);

}  // namespace orvanta::handlers::web
