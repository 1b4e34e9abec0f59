#include "notices.hpp"

#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "log_line.hpp"

namespace vx::cloudsvc {

namespace {

struct Upload {
  std::string text;
  std::size_t at = 0;
};

std::size_t read_upload(char* out, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload->text.size() - upload->at);
  std::memcpy(out, upload->text.data() + upload->at, n);
  upload->at += n;
  return n;
}

// Header values come from the service's own texts and account e-mails; a line
// break would start a header of its own.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

void Notices::send(const std::string& to, const std::string& subject, const std::string& text) {
  if (mail_.url.empty()) {
    write_log_line(Priority::Info, "notice to " + one_line(to) + ": " + one_line(subject) + ": " + one_line(text));
    return;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return;
  Upload upload{"From: " + one_line(mail_.from) + "\r\nTo: " + one_line(to) + "\r\nSubject: " + one_line(subject) +
                "\r\n\r\n" + text + "\r\n"};
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + one_line(to) + ">").c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, mail_.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, ("<" + one_line(mail_.from) + ">").c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!mail_.user.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, mail_.user.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, mail_.password.c_str());
  }
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  const CURLcode rc = curl_easy_perform(curl.get());
  curl_slist_free_all(rcpt);
  if (rc != CURLE_OK) {
    write_log_line(Priority::Error, "notice to " + one_line(to) + " not mailed: " + curl_easy_strerror(rc));
  }
}

}  // namespace vx::cloudsvc
