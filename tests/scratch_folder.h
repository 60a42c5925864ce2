// A folder of the test program's own for the files its tests write, under the system's
// temporary folder (TMPDIR or /tmp; on Windows the one GetTempPath names), so that no run
// leaves files where it was started and runs side by side keep apart. It is made on the
// first call and removed with everything in it when the program ends.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace scratch_detail {

inline int process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

class Folder {
 public:
  Folder() : owner_(process_id()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
#ifdef _WIN32
    // Windows has no mkdtemp: the process id and a number, the first that is not taken.
    for (int n = 0; n < 1000 && path_.empty(); ++n) {
      const fs::path p =
          base / ("fillmeter-tests-" + std::to_string(process_id()) + "-" + std::to_string(n));
      if (fs::create_directory(p, ec)) path_ = p.u8string();
    }
#else
    std::string pattern = (base / "fillmeter-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
    if (path_.empty()) throw std::runtime_error("cannot make a folder in " + base.u8string());
  }
  // Only the process that made it removes it: a forked child that exits leaves it alone.
  ~Folder() {
    if (process_id() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  int owner_;
  std::string path_;
};

}  // namespace scratch_detail

// The folder's full path in the platform's form (backslashes on Windows), in UTF-8.
inline const std::string& scratch_folder() {
  static const scratch_detail::Folder folder;
  return folder.path();
}

// A name in the folder; '/' in the name makes levels below it.
inline std::string scratch_path(const std::string& name) {
#ifdef _WIN32
  return scratch_folder() + "\\" + name;
#else
  return scratch_folder() + "/" + name;
#endif
}
