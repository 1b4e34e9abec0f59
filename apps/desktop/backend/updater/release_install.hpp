#pragma once
// Putting a verified release in place beside the running version. An
// installation is <root>/versions/<version>/bin/quillora (with
// share/quillora/Help/ beside bin/) and <root>/current, a relative link to
// versions/<version> that the launcher starts. The program runs as the
// clinic's user: a release is unpacked into versions/.incoming-<random>,
// asked for its --version, synced, renamed to versions/<version> (swapped
// with a folder of that name in one rename, never removed in place), and a
// new link renamed over `current`, so that at every moment `current` names
// one whole version. Nothing of the running installation changes before that
// last rename. Free functions; one install at a time (the caller's flag),
// and across processes sharing the installation, a lock on versions/.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vx::app {

struct Installation {
  std::filesystem::path root;
  std::string running_version;
};

// The installation whose program is `exe` (a path without links, as
// /proc/self/exe gives it): <root>/versions/<running_version>/bin/quillora
// with <root>/current a link. None outside that layout, as in a build tree.
std::optional<Installation> installation_of(const std::filesystem::path& exe, const std::string& running_version);

// installation_of the running program.
std::optional<Installation> running_installation(const std::string& running_version);

struct SwitchedRelease {
  std::filesystem::path program;  // <root>/current/bin/quillora
  std::string previous_link;      // what `current` named before
};

// Unpacks `archive` (verified by the caller) as `version` and switches
// `current` to it; when `current` names a folder of that version holding
// just what the archive holds (another program of the installation
// installed it), that folder is the install, left as it is. Then removes what earlier installs left (unfinished
// unpacks, versions older than the one running). On failure nothing under
// the root has changed but for leftovers of earlier installs, and the text
// says why ("install: ...").
std::expected<SwitchedRelease, std::string> install_release(const Installation& installation,
                                                            std::span<const std::uint8_t> archive,
                                                            const std::string& version);

// Removes what an install that was stopped part-way left (unfinished
// unpacks, links that never replaced `current`), never what `current` names;
// nothing while another process's install holds the installation. The
// start-up sweep: a kill during an unpack leaves a partial release.
void remove_install_leftovers(const Installation& installation);

// Points `current` back at `previous_link` (when the new program cannot be
// started); failures are ignored, as nothing is left to try.
void restore_current(const std::filesystem::path& root, const std::string& previous_link);

}  // namespace vx::app
