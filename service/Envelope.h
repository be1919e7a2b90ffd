// The service's reply envelope: {"result": …} on success, {"error": {"name", "message"}} on
// failure, each with the invocation information a real service adds.
#pragma once

#include "Json.h"

#include <httplib.h>

#include <string>

namespace velmor::service {

void replyResult(httplib::Response &response, Json result);
// The same envelope around a result printed before (a kept reply), without parsing it again.
void replyPrintedResult(httplib::Response &response, const std::string &printedResult);
void replyError(httplib::Response &response, int status, const std::string &name,
                const std::string &message);

} // namespace velmor::service
