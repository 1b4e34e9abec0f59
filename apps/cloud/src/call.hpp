#pragma once
// One HTTP request as the service reads it and the answer it gives, apart
// from the server library: the handlers and their tests use these alone.

#include <map>
#include <string>

namespace vx::cloudsvc {

struct Call {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string remote_addr;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string param(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  }
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

}  // namespace vx::cloudsvc
