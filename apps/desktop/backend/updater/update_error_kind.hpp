#pragma once
// The failure kind that an updater failure is reduced to for the log:
// "signature", "timeout", "network", "manifest" or "other", and the HTTP
// answer the failure names, so that a feed that answers 404 is told apart
// from one that cannot be reached. Pure; any thread.

#include <string>
#include <string_view>

namespace vx::app {

// The kind of the failure whose display text is `text`: the first of the
// test words, in their order, found in the text's full Unicode lower-casing;
// "other" when none is.
std::string_view classify_update_error(std::string_view text);

// The log line of a failed check or install: `what` ("check failed" or
// "install failed"), " kind=" and the kind, then the HTTP answer the text
// names ("... answered status <n> at <address>", the feed's form) as
// "status=<n> address=<address>" when it names one.
std::string update_failure_line(std::string_view what, std::string_view text);

}  // namespace vx::app
