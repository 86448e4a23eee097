/*
 * lookPath joins a bare name to each non-empty item that splitList finds in PATH, and
 * findWithExtensions asks the isFile seam about the result. The first directory with a match
 * settles the answer: it is returned or refused, and later directories are not consulted.
 * Extensions are compared as they stand against a lower-cased one, so the list has to be in lower
 * case, as executableExtensions makes it.
 */
#include "platform/executable_search.h"

#include <cwctype>

namespace tarnwick::platform::windows {
namespace {

std::wstring toLower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower;
}

// `file` itself when it has an executable extension, else `file` with the first extension
// that names an existing file.
std::optional<std::wstring> findWithExtensions(const std::wstring& file,
                                               const ExecutableSearch& search) {
  const std::wstring extension = extensionOf(file);
  // The name as given goes first, so "a.exe" wins over "a.exe.com". An unlisted extension counts
  // as part of the name: "tool.1" is tried as "tool.1.com" below.
  for (const std::wstring& known : search.extensions) {
    if (extension == known && search.isFile(file)) return file;
  }
  for (const std::wstring& known : search.extensions) {
    if (search.isFile(file + known)) return file + known;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::wstring> splitList(std::wstring_view list) {
  std::vector<std::wstring> items;
  std::wstring item;
  bool quoted = false;
  for (const wchar_t c : list) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      // Empty items are kept, so "a;;b" gives three items and an empty list gives one; both
      // callers skip them.
      items.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  items.push_back(item);
  return items;
}

std::vector<std::wstring> executableExtensions(const std::optional<std::wstring>& pathext) {
  std::vector<std::wstring> extensions;
  if (pathext) {
    for (std::wstring extension : splitList(toLower(*pathext))) {
      if (!extension.empty() && extension.front() == L'.') extensions.push_back(extension);
    }
  }
  if (extensions.empty()) extensions = {L".com", L".exe", L".bat", L".cmd"};
  return extensions;
}

std::wstring extensionOf(std::wstring_view path) {
  const auto dot = path.find_last_of(L'.');
  const auto separator = path.find_last_of(L"\\/:");
  if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && separator > dot)) {
    return {};
  }
  return toLower(path.substr(dot));
}

bool isAbsolute(std::wstring_view path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // "C:bin" depends on the drive's current directory, so a drive without a separator is not
  // enough.
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

std::optional<std::wstring> lookPath(const std::wstring& name, const ExecutableSearch& search) {
  // A colon alone is enough: "C:tool" is never joined to a PATH directory.
  if (name.find_first_of(L":\\/") != std::wstring::npos) return findWithExtensions(name, search);
  std::optional<std::wstring> inWorkingDirectory;
  if (search.searchWorkingDirectory) {
    inWorkingDirectory = findWithExtensions(L".\\" + name, search);
  }
  for (const std::wstring& directory : splitList(search.path)) {
    if (directory.empty()) continue;
    const wchar_t last = directory.back();
    const std::wstring candidate = directory + (last == L'\\' || last == L'/' ? L"" : L"\\") + name;
    const auto found = findWithExtensions(candidate, search);
    if (!found) continue;
    // Going on to the next directory instead would hide that PATH leads to a relative entry first.
    if (!isAbsolute(*found)) return std::nullopt;
    if (inWorkingDirectory && !search.sameFile(*inWorkingDirectory, *found)) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

}  // namespace tarnwick::platform::windows
