#pragma once
// A library loaded at run time by its soname, and the table of its functions
// that a module calls through. A library the program links is mapped and
// relocated before main runs, on every start; one used only off the start
// path (printing, HTTP, updates) is loaded here on first use instead.
// Lookups are const and may run from many threads; moving and dropping a
// handle need its one owner.

#include <expected>
#include <string>
#include <utility>

namespace vx::platform {

class SharedLibrary {
 public:
  // Whether dropping the handle may unmap the library. One that keeps
  // process-wide state (a global set-up, thread-local destructors, error
  // handlers) has to stay mapped until the process ends.
  enum class Unmap { OnClose, Never };

  // `soname` loaded with every symbol bound now and none put in the global
  // namespace; fails with the loader's text.
  static std::expected<SharedLibrary, std::string> open(const std::string& soname, Unmap unmap = Unmap::OnClose);

  SharedLibrary(SharedLibrary&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address `name` has in the library; fails with the loader's text when
  // the library lacks it.
  std::expected<void*, std::string> symbol(const char* name) const;

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* handle_;
  std::string soname_;
};

// Fills a table of a library's functions by name, noting those it lacks so
// that one failure names them all.
class FunctionBinder {
 public:
  explicit FunctionBinder(const SharedLibrary& library) : library_(library) {}

  // Points `slot` (typed from the library's own declaration) at `name`, or at
  // nothing when the library lacks it.
  template <typename Function>
  void operator()(Function& slot, const char* name) {
    const auto found = library_.symbol(name);
    slot = found ? reinterpret_cast<Function>(*found) : nullptr;
    if (!found) missing_ += (missing_.empty() ? "" : ", ") + std::string(name);
  }

  // Nothing, or "<soname> lacks <name>, ..." when any lookup failed.
  std::expected<void, std::string> outcome() const;

 private:
  const SharedLibrary& library_;
  std::string missing_;
};

// A loaded library with the table of its functions.
template <typename Calls>
struct BoundLibrary {
  SharedLibrary library;
  Calls calls;
  const Calls* operator->() const { return &calls; }
};

// `soname` opened and its table filled by `bind(binder, calls)`; fails with
// the loader's text, or naming every function the library lacks.
template <typename Calls, typename Bind>
std::expected<BoundLibrary<Calls>, std::string> bind_library(const std::string& soname, SharedLibrary::Unmap unmap,
                                                             Bind bind) {
  auto library = SharedLibrary::open(soname, unmap);
  if (!library) return std::unexpected(std::move(library.error()));
  Calls calls{};
  FunctionBinder binder(*library);
  bind(binder, calls);
  if (auto bound = binder.outcome(); !bound) return std::unexpected(std::move(bound.error()));
  return BoundLibrary<Calls>{std::move(*library), calls};
}

}  // namespace vx::platform
