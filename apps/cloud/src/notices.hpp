#pragma once
// The notices the owner is promised (a device received the clinic's key, a
// release, a refused release): mailed through SMTP when mail is configured,
// written to the service's log otherwise. A notice names no secret.

#include <string>

#include "config.hpp"

namespace vx::cloudsvc {

class Notices {
 public:
  explicit Notices(MailSettings mail) : mail_(std::move(mail)) {}
  virtual ~Notices() = default;
  // Sends (or logs) the notice; a failure to mail is logged, never the caller's.
  virtual void send(const std::string& to, const std::string& subject, const std::string& text);

 private:
  MailSettings mail_;
};

}  // namespace vx::cloudsvc
