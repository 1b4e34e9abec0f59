#include "vx/platform/shared_library.hpp"

#include <dlfcn.h>

namespace vx::platform {

namespace {

// The loader's text of the last failure on this thread.
std::string loader_error(const std::string& fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::open(const std::string& soname, Unmap unmap) {
  const int flags = RTLD_NOW | RTLD_LOCAL | (unmap == Unmap::Never ? RTLD_NODELETE : 0);
  void* handle = ::dlopen(soname.c_str(), flags);
  if (handle == nullptr) return std::unexpected(loader_error(soname + ": cannot be loaded"));
  return SharedLibrary(handle, soname);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    soname_ = std::move(other.soname_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
  // A null handle would search the whole process instead.
  if (handle_ == nullptr) return std::unexpected(soname_ + ": not loaded");
  ::dlerror();  // a symbol's address may be null: only a new error tells failure
  void* address = ::dlsym(handle_, name);
  if (const char* text = ::dlerror(); text != nullptr) return std::unexpected(std::string(text));
  if (address == nullptr) return std::unexpected(soname_ + ": " + name + " is null");
  return address;
}

std::expected<void, std::string> FunctionBinder::outcome() const {
  if (missing_.empty()) return {};
  return std::unexpected(library_.soname() + " lacks " + missing_);
}

}  // namespace vx::platform
