#include "vx/diag/stack_trace.hpp"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace vx::diag {
namespace {

// Frames beyond this many are of no help in a note that keeps 60 lines.
constexpr int kMaxFrames = 64;

struct DwflDeleter {
  void operator()(Dwfl* d) const { dwfl_end(d); }
};
using DwflPtr = std::unique_ptr<Dwfl, DwflDeleter>;

char* debuginfo_path = nullptr;

const Dwfl_Callbacks kLiveCallbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = &debuginfo_path,
};

const Dwfl_Callbacks kOfflineCallbacks = {
    .find_elf = nullptr,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = &debuginfo_path,
};

std::string demangle(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(symbol);
}

void append_frame(std::string& out, std::size_t index, Dwfl* dwfl, Dwarf_Addr pc) {
  out.append("  ").append(std::to_string(index)).append(": ");
  Dwfl_Module* module = dwfl ? dwfl_addrmodule(dwfl, pc) : nullptr;
  const char* symbol = module ? dwfl_module_addrname(module, pc) : nullptr;
  out.append(symbol ? demangle(symbol) : std::string("<unknown>"));
  out.push_back('\n');
  if (module == nullptr) return;
  Dwfl_Line* line = dwfl_module_getsrc(module, pc);
  int lineno = 0;
  const char* file = line ? dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr) : nullptr;
  if (file != nullptr) {
    out.append("        at ").append(file).push_back(':');
    out.append(std::to_string(lineno)).push_back('\n');
  }
}

void append_unknown(std::string& out, std::size_t index) {
  out.append("  ").append(std::to_string(index)).append(": <unknown>\n");
}

// Return addresses point after the call; one byte back lands inside it, so the
// symbol and line are those of the call and not of the next statement.
Dwarf_Addr call_site(Dwarf_Addr return_address) { return return_address > 0 ? return_address - 1 : 0; }

}  // namespace

std::string capture_stack_trace() {
  void* addrs[kMaxFrames + 1];
  const int n = ::backtrace(addrs, kMaxFrames + 1);
  DwflPtr dwfl(dwfl_begin(&kLiveCallbacks));
  if (dwfl) {
    dwfl_report_begin(dwfl.get());
    const bool ok = dwfl_linux_proc_report(dwfl.get(), ::getpid()) == 0;
    dwfl_report_end(dwfl.get(), nullptr, nullptr);
    if (!ok) dwfl.reset();
  }
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    append_frame(out, static_cast<std::size_t>(i - 1), dwfl.get(),
                 call_site(reinterpret_cast<Dwarf_Addr>(addrs[i])));
  }
  return out;
}

std::string render_module_frames(std::span<const std::optional<ModuleFrame>> frames) {
  // One session per module: every module is placed at bias 0, so the saved
  // offsets are its addresses and modules must not share a session.
  std::map<std::string, DwflPtr> sessions;
  auto session_for = [&](const std::string& path) -> Dwfl* {
    auto it = sessions.find(path);
    if (it != sessions.end()) return it->second.get();
    DwflPtr dwfl(dwfl_begin(&kOfflineCallbacks));
    if (dwfl) {
      dwfl_report_begin(dwfl.get());
      Dwfl_Module* m = dwfl_report_elf(dwfl.get(), path.c_str(), path.c_str(), -1, 0, true);
      dwfl_report_end(dwfl.get(), nullptr, nullptr);
      if (m == nullptr) dwfl.reset();
    }
    return sessions.emplace(path, std::move(dwfl)).first->second.get();
  };

  std::string out;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Dwfl* dwfl = frames[i] ? session_for(frames[i]->module_path) : nullptr;
    if (dwfl == nullptr) {
      append_unknown(out, i);
    } else {
      append_frame(out, i, dwfl, call_site(frames[i]->offset));
    }
  }
  return out;
}

}  // namespace vx::diag
