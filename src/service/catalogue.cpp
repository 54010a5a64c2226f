// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/catalogue.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "platform/files.h"
#include "platform/utf8.h"

namespace talvoret::service {
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Queries

int32_t Catalogue::newsStamp() const {
  // A removal is a change as well, so removedStamp counts for removed entries. An empty catalogue
  // gives 0.
  int32_t latest = 0;
  for (const auto& [id, e] : entries_)
    latest = std::max({latest, e.stamp, e.kindStamp, e.removed ? e.removedStamp : 0});
  return latest;
}

const CatalogueEntry* Catalogue::Find(uint32_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

const CatalogueEntry* Catalogue::FindLive(uint32_t id) const {
  const CatalogueEntry* e = Find(id);
  return e != nullptr && !e->removed ? e : nullptr;
}

void Catalogue::BuildIndex() {
  // Removed entries are indexed along with live ones: Children leaves them out, but DirectorySince
  // needs them to announce removals. The index does not follow entries_, so it has to be built
  // again after entries are added.
  children_.clear();
  // Entries of the client's root (id 0) have the parent 0.
  for (const auto& [id, e] : entries_) children_[e.parent].push_back(id);
}

std::vector<const CatalogueEntry*> Catalogue::Children(uint32_t folder) const {
  std::vector<const CatalogueEntry*> out;
  auto it = children_.find(folder);
  if (it == children_.end()) return out;
  for (uint32_t id : it->second) {
    const CatalogueEntry& e = entries_.at(id);
    if (!e.removed) out.push_back(&e);
  }
  return out;
}

std::vector<DirectoryItem> Catalogue::DirectorySince(uint32_t folder, int32_t since) const {
  std::vector<DirectoryItem> items;
  // A stamp of 0 or less means the client holds nothing yet: it gets the live entries in full, and
  // no removals, having nothing to remove.
  if (since <= 0) {
    for (const CatalogueEntry* e : Children(folder))
      items.push_back({DirectoryItem::Form::Full, e, e->kind});
    return items;
  }
  // A client removes a folder only once it is empty: its removed contents go first.
  std::function<void(uint32_t)> removedUnder = [&](uint32_t parent) {
    auto it = children_.find(parent);
    if (it == children_.end()) return;
    for (uint32_t id : it->second) {
      const CatalogueEntry& e = entries_.at(id);
      // The client was told of these in an earlier listing. A folder skipped here is not searched
      // further.
      if (!e.removed || e.removedStamp <= since) continue;
      // The recursion comes before the folder's own item. With folder 5 and its file 6 both
      // removed at stamp 4, a client at 3 gets 6, then 5.
      if (e.kind & kKindFolder) removedUnder(id);
      items.push_back({DirectoryItem::Form::Short, &e, kKindRemoved});
    }
  };
  removedUnder(folder);
  for (const CatalogueEntry* e : Children(folder)) {
    // The full form carries the kind too, so kindStamp matters just when the content is old. With
    // since 3, an entry of stamp 2 and kindStamp 5 goes out in the short form.
    if (e->stamp > since)
      items.push_back({DirectoryItem::Form::Full, e, e->kind});
    else if (e->kindStamp > since)
      items.push_back({DirectoryItem::Form::Short, e, e->kind});
  }
  return items;
}

std::vector<uint32_t> Catalogue::NewsSince(int32_t since) const {
  std::set<uint32_t> folders;
  for (const auto& [id, e] : entries_) {
    // Counting the top folder would report its parent 0 as changed.
    if (id == topFolderId_) continue;
    const int32_t changed = std::max({e.stamp, e.kindStamp, e.removed ? e.removedStamp : 0});
    // News names the folder to list again, not the entry that changed; the set keeps one mention
    // however many entries changed in it.
    if (changed > since) folders.insert(e.parent);
  }
  std::vector<uint32_t> out;
  for (uint32_t f : folders) {
    // The root's content is news only where it holds more than the top folder.
    if (f == 0) {
      if (servesRoot_) out.push_back(0);
      continue;
    }
    // A removed folder cannot be listed. Its removal is reported through its own parent.
    const CatalogueEntry* e = FindLive(f);
    if (e != nullptr && (e->kind & kKindFolder)) out.push_back(f);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Names and text

namespace {

// Blanks, dots and other signs vanish without a substitute: "a b+c" gives "ABC". Since "~" is
// dropped too, a cleaned name cannot look like one numbered by ShortName.
std::string CleanPart(const std::string& s, size_t max) {
  std::string out;
  for (unsigned char c : s) {
    if (out.size() >= max) break;
    if (std::isalnum(c))
      out += static_cast<char>(std::toupper(c));
    else if (c == '-' || c == '_' || c == '$' || c == '!' || c == '#' || c == '&')
      out += static_cast<char>(c);
  }
  return out;
}

std::string Joined(const std::string& name, const std::string& ext) {
  return ext.empty() ? name : name + "." + ext;
}

uint64_t Fnv1a(const std::string& s) {
  // SaveState writes this hash to the state file and the next scan compares it, so with other
  // constants every stored description would look changed.
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

uint64_t SplitMix(uint64_t x) {
  // The mixing makes neighbouring indexes give unrelated words.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Bytes 8 × `index` to 8 × `index` + 7 of generated file `id`, lowest first.
uint64_t GeneratedWord(uint64_t seed, uint32_t id, uint64_t index) {
  // The word depends on nothing but these three values, so a read can start at any offset without
  // making the bytes before it.
  return SplitMix(seed * 0x100000001B3ULL ^ (static_cast<uint64_t>(id) << 40) ^ index);
}

}  // namespace

std::pair<std::string, std::string> ShortName(const std::string& longName, bool folder,
                                              const std::vector<std::string>& taken) {
  std::string base = longName, ext;
  const size_t dot = longName.rfind('.');
  // A dot in first place starts no extension, and of several dots the last one cuts: "a.tar.gz"
  // gives "a.tar" and "gz".
  if (dot != std::string::npos && dot > 0) {
    base = longName.substr(0, dot);
    ext = longName.substr(dot + 1);
  }
  // Cut at 64, not 8, so that the test below can still tell a name that fits from one that was
  // shortened.
  std::string b = CleanPart(base, 64);
  std::string e = CleanPart(ext, 64);
  if (folder && e.size() > 3) {  // a folder with a long "extension": fold it into the name
    // "Projet.version" becomes PROJETVERSION without extension, and then PROJET~1 from the
    // numbering.
    b += e;
    e.clear();
  }
  // Exact means that cleaning lost no character and the parts fit in 8 and 3. "my notes.txt" loses
  // its blank, so it is numbered even though MYNOTES would fit.
  const bool exact = !b.empty() && b.size() <= 8 && e.size() <= 3 &&
                     CleanPart(base, 64).size() == base.size() &&
                     CleanPart(ext, 64).size() == ext.size();
  if (b.empty()) b = folder ? "DOSSIER" : "FICHIER";
  if (e.size() > 3) e = e.substr(0, 3);
  auto isTaken = [&](const std::string& n) {
    return std::find(taken.begin(), taken.end(), n) != taken.end();
  };
  if (exact && b.size() <= 8 && !isTaken(Joined(b, e))) return {b, e};
  for (int n = 1; n < 1000000; ++n) {
    const std::string suffix = "~" + std::to_string(n);
    // The number takes its room from the end of the name, keeping 8 characters: MYNOTES gives
    // MYNOTE~1, and MYNOT~10 at the tenth try.
    const std::string candidate = b.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix;
    if (!isTaken(Joined(candidate, e))) return {candidate, e};
  }
  return {b.substr(0, 8), e};
}

std::string Utf8ToCp850(const std::string& text) {
  std::string in;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;  // CR LF or lone CR: lines end with LF
    in += text[i];
  }
  std::string out;
  iconv_t cd = iconv_open("CP850//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without a converter each byte above ASCII becomes its own '?', so a two-byte letter gives
    // two.
    for (unsigned char c : in) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }
  char* src = in.data();
  size_t srcLeft = in.size();
  std::string buffer(in.size() * 2 + 16, '\0');
  while (srcLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    // iconv moves src and srcLeft past what it has converted, even when it stops on an error, so
    // the next round resumes at the right place.
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Kept before the error is looked at: what was converted ahead of it is good output.
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      // The buffer is merely full; its content has been saved and the next round starts it afresh.
      if (errno == E2BIG) continue;
      // Invalid or unconvertible character: one replacement for all its bytes.
      out += '?';
      const size_t skip = platform::DecodeUtf8(std::string_view(src, srcLeft), 0).length;
      // The length has to be at least 1 here, or the loop would meet the same bytes again without
      // end.
      src += skip;
      srcLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

// ---------------------------------------------------------------------------
// Directory catalogue

namespace {

// State lines are split at blanks, so a field may neither contain one nor be empty: "a b" is
// written "a%20b". A real % becomes %25 and is not mistaken for the mark of an empty string.
std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == '%' || c >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "%" : out;  // a lone % stands for the empty string
}

std::string Unescape(const std::string& s) {
  if (s == "%") return "";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A % without two characters after it is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One entry as the previous run left it. The state holds only the hash of the description, and
// `seen` is set when the scan finds the entry again; those left unseen become removals.
struct StateRecord {
  CatalogueEntry entry;
  uint64_t descHash = 0;
  bool seen = false;
};

// A served file's size and date as the catalogue gives them.
uint32_t EntrySize(const struct stat& st) {
  // Sizes stop at 31 bits: a file of 3 GiB is announced as 2147483647 bytes.
  return static_cast<uint32_t>(std::min<long long>(st.st_size, 0x7FFFFFFF));
}
uint32_t EntryDate(const struct stat& st) {
  // Times before 1970 count as 0.
  return static_cast<uint32_t>(std::max<long long>(0, std::min<long long>(st.st_mtime, 0x7FFFFFFF)));
}

// A served file held open by its descriptor. What it sends is the file as
// it was when it was opened: a file replaced by another (renamed over) goes
// on being read whole from the open descriptor, and one written over in
// place is noticed after each read (its size or modification time moved;
// not its change time, which an unlinking moves), and its reads fail from
// then on.
class FileReader final : public ContentReader {
 public:
  // Takes over the descriptor and closes it at the end. A file that no longer matches its
  // announced size and date starts out as changed, so its first read already fails.
  FileReader(int fd, const struct stat& opened, bool asDescribed)
      : fd_(fd), opened_(opened), changed_(!asDescribed) {}
  ~FileReader() override { ::close(fd_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  int64_t Read(uint64_t offset, uint8_t* buffer, size_t count) override {
    if (changed_) return -1;
    size_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
      // A signal interrupted the call before any byte was read; it is simply made again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      // End of the file: the caller gets fewer bytes than it asked for, or 0, and no error.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    // Looked at after the read: a write that came before or during it shows.
    struct stat now {};
    if (::fstat(fd_, &now) != 0 || now.st_size != opened_.st_size ||
        now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
      changed_ = true;
      return -1;
    }
    return static_cast<int64_t>(done);
  }
  bool changed() const override { return changed_; }

 private:
  int fd_;
  const struct stat opened_;
  bool changed_;
};

// Serves a directory tree under identifiers that stay the same from run to run. Build loads the
// saved state, scans the tree against it, turns what has gone into removals, then indexes and
// saves the result. Reading content goes back to the disk through the entry's path.
class DirectoryCatalogue final : public Catalogue {
 public:
  DirectoryCatalogue(std::string root, DirectoryLayout layout)
      : root_(std::move(root)), layout_(std::move(layout)) {
    // With a top folder named, the directory's content sits directly under id 0; without one, the
    // directory itself becomes a top folder entry.
    servesRoot_ = !layout_.top.empty();
  }

  bool Build(const std::string& statePath, std::string* error);

  int64_t ReadContent(const CatalogueEntry& entry, uint64_t offset, uint8_t* buffer,
                      size_t count) const override {
    // Opens and closes the file for this one read; a longer transfer keeps the reader of
    // OpenContent.
    std::unique_ptr<ContentReader> reader = OpenContent(entry);
    return reader ? reader->Read(offset, buffer, count) : -1;
  }

  std::unique_ptr<ContentReader> OpenContent(const CatalogueEntry& entry) const override {
    const int fd = OpenInside(entry.path);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Asked of the descriptor, not the path, so the answer is about the very file that will be
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    // Replaced since the catalogue was read: its size and date were announced.
    const bool asDescribed = EntrySize(st) == entry.size && EntryDate(st) == entry.date;
    return std::make_unique<FileReader>(fd, st, asDescribed);
  }

 private:
  // Opens a served file one component at a time, never through a link, so
  // that a link put in the tree after the scan cannot lead outside it.
  int OpenInside(const std::string& relative) const {
    // The root itself may be a link; the components below it may not.
    int dir = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (dir >= 0) {
      const size_t slash = relative.find('/', start);
      const std::string part =
          relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // Refuses "..", doubled or trailing slashes, and the empty path of the top folder.
      if (part.empty() || part == "." || part == "..") {
        ::close(dir);
        return -1;
      }
      const bool last = slash == std::string::npos;
      const int next =
          ::openat(dir, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
      ::close(dir);
      // May be -1, which the caller takes as a failure. For a folder on the way, -1 ends the loop
      // instead.
      if (last) return next;
      dir = next;
      start = slash + 1;
    }
    return -1;
  }

  bool LoadState(const std::string& statePath, bool* otherLayout);
  bool SaveState(const std::string& statePath, std::string* error) const;
  void ScanFolder(const fs::path& dir, const std::string& rel, uint32_t folderId);
  void AddTopFolder();
  bool FindLayoutFolders(std::string* error);

  std::string root_;
  DirectoryLayout layout_;
  std::map<std::string, StateRecord> byPath_;  // live entries of the previous run, by path
  std::vector<CatalogueEntry> tombstones_;
  uint32_t nextId_ = 2;
  int32_t newStamp_ = 1;
  bool changed_ = false;
};

bool DirectoryCatalogue::LoadState(const std::string& statePath, bool* otherLayout) {
  std::ifstream in(statePath);
  if (!in) return false;
  std::string line;
  // Another first line counts as no state at all: entries are numbered anew and stamps start from
  // 1.
  if (!std::getline(in, line) || line != "talvoret-service-state 1") return false;
  bool stateServesRoot = false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "root") {
      stateServesRoot = true;
    } else if (tag == "stamp") {
      f >> bankStamp_;
    } else if (tag == "next") {
      f >> nextId_;
    } else if (tag == "E") {
      StateRecord r;
      CatalogueEntry& e = r.entry;
      unsigned kind = 0;
      int removed = 0;
      std::string name, ext, path;
      // The order must match SaveState. The kind goes through an unsigned, because a uint8_t would
      // be read as one character and not as a number.
      f >> e.id >> e.parent >> kind >> e.size >> e.date >> e.stamp >> e.kindStamp >> removed >>
          e.removedStamp >> r.descHash >> name >> ext >> path;
      // An incomplete line is passed over; its file, if still there, is then taken as new.
      if (!f) continue;
      e.kind = static_cast<uint8_t>(kind);
      e.removed = removed != 0;
      e.name = Unescape(name);
      e.ext = Unescape(ext);
      e.path = Unescape(path);
      // Removed entries stay out of byPath_, so a file that comes back at the same path gets a new
      // identifier and not that of the removed one.
      if (e.removed)
        tombstones_.push_back(e);
      else
        byPath_[e.path] = r;
    }
  }
  // The same identifiers mean other entries in the other layout.
  *otherLayout = stateServesRoot != servesRoot_;
  return true;
}

bool DirectoryCatalogue::SaveState(const std::string& statePath, std::string* error) const {
  std::ostringstream out;
  out << "talvoret-service-state 1\n";
  if (servesRoot_) out << "root\n";
  out << "stamp " << bankStamp_ << "\n";
  out << "next " << nextId_ << "\n";
  // Removed entries are written too, so that clients which come back much later still learn of the
  // removal.
  for (const auto& [id, e] : entries_) {
    std::string desc = e.description;
    out << "E " << e.id << ' ' << e.parent << ' ' << unsigned(e.kind) << ' ' << e.size << ' '
        << e.date << ' ' << e.stamp << ' ' << e.kindStamp << ' ' << (e.removed ? 1 : 0) << ' '
        << e.removedStamp << ' ' << Fnv1a(desc) << ' ' << Escape(e.name) << ' ' << Escape(e.ext)
        << ' ' << Escape(e.path) << "\n";
  }
  platform::ReplaceOptions options;
  options.newFileMode = 0644;
  int failure = 0;
  if (!platform::ReplaceFile(statePath, out.str(), options, &failure)) {
    if (error) *error = "cannot write " + platform::DescribeFileError(statePath, failure);
    return false;
  }
  return true;
}

std::string ReadDescription(const fs::path& sidecar) {
  std::error_code ec;
  // The status is that of the link itself, so a linked sidecar gives no description and nothing
  // outside the tree is published through it.
  if (!fs::is_regular_file(fs::symlink_status(sidecar, ec))) return "";
  std::ifstream in(sidecar, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cut counts bytes before the conversion; a character split by it ends as a '?'.
  if (text.size() > 16000) text.resize(16000);  // a description is a few lines, not a file
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Utf8ToCp850(text);
}

void DirectoryCatalogue::ScanFolder(const fs::path& dir, const std::string& rel,
                                    uint32_t folderId) {
  std::vector<fs::directory_entry> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".desc") == 0) continue;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) continue;
    if (!fs::is_regular_file(st) && !fs::is_directory(st)) continue;  // links are not followed
    found.push_back(*it);
  }
  // Disk order is arbitrary. Sorting makes new identifiers and numbered short names depend on the
  // names alone.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

  std::vector<std::string> taken;
  std::vector<std::pair<fs::directory_entry, std::string>> fresh;
  std::vector<std::pair<uint32_t, fs::path>> subfolders;
  auto describe = [&](const fs::directory_entry& d, CatalogueEntry& e) {
    const bool folder = d.is_directory(ec);
    e.description = ReadDescription(d.path().string() + ".desc");
    e.kind = static_cast<uint8_t>((folder ? kKindFolder : kKindFile) |
                                  (e.description.empty() ? 0 : kKindHasDescription));
    if (!folder) {
      struct stat st {};
      if (::stat(d.path().c_str(), &st) == 0) {
        e.size = EntrySize(st);
        e.date = EntryDate(st);
      }
    } else {
      e.size = 0;
      e.date = 0;
    }
  };
  for (const auto& d : found) {
    const std::string path =
        rel.empty() ? d.path().filename().string() : rel + "/" + d.path().filename().string();
    auto it = byPath_.find(path);
    // A record is reused only under the same parent and with the same nature. A file that became a
    // folder is taken as new, and its old record, left unseen, turns into a removal.
    if (it == byPath_.end() || it->second.entry.parent != folderId ||
        ((it->second.entry.kind & kKindFolder) != 0) != d.is_directory(ec)) {
      fresh.emplace_back(d, path);
      continue;
    }
    StateRecord& r = it->second;
    r.seen = true;
    CatalogueEntry e = r.entry;
    describe(d, e);
    const bool folder = (e.kind & kKindFolder) != 0;
    if (folder) e.size = r.entry.size;  // counted again below; not a change of its own
    // New content moves stamp, and clients get the full entry. When the description changed as
    // well, stamp alone is enough; kindStamp moves when nothing but the kind or description did.
    if (!folder && (e.size != r.entry.size || e.date != r.entry.date)) {
      e.stamp = newStamp_;
      changed_ = true;
    } else if (e.kind != r.entry.kind || Fnv1a(e.description) != r.descHash) {
      e.kindStamp = newStamp_;
      changed_ = true;
    }
    taken.push_back(e.FileName());
    entries_[e.id] = e;
    if (e.kind & kKindFolder) subfolders.emplace_back(e.id, d.path());
  }
  // New entries wait until the known ones have put their names in `taken`, so a new file cannot
  // claim the short name of one that clients already know.
  for (const auto& [d, path] : fresh) {
    CatalogueEntry e;
    e.id = nextId_++;
    e.parent = folderId;
    e.path = path;
    auto [n, x] = ShortName(d.path().filename().string(), d.is_directory(ec), taken);
    e.name = n;
    e.ext = x;
    describe(d, e);
    e.stamp = newStamp_;
    changed_ = true;
    taken.push_back(e.FileName());
    entries_[e.id] = e;
    if (e.kind & kKindFolder) subfolders.emplace_back(e.id, d.path());
  }
  // Subfolders come last, when all entries of this folder are numbered and the identifier given as
  // parent exists.
  for (const auto& [id, path] : subfolders) {
    const std::string sub = entries_[id].path;
    ScanFolder(path, sub, id);
  }
}

bool DirectoryCatalogue::Build(const std::string& statePath, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(root_, ec)) {
    if (error) *error = "not a directory: " + root_;
    return false;
  }
  bool otherLayout = false;
  // Must come before the scan, which compares each path with byPath_ and numbers on from the
  // nextId_ read here.
  const bool hadState = LoadState(statePath, &otherLayout);
  if (otherLayout) {
    if (error) {
      *error = statePath + " was written for " +
               (servesRoot_ ? "a directory served as the top folder"
                            : "a directory served as the root (--top)") +
               "; give another --state";
    }
    return false;
  }
  // All changes found in one run share this stamp. With a state at 7 they get 8, and a client that
  // holds 7 sees them all as newer.
  newStamp_ = hadState ? bankStamp_ + 1 : 1;
  if (servesRoot_) {
    // No top folder is added in this layout, so the first entry found can have number 1.
    if (!hadState) nextId_ = 1;
    ScanFolder(root_, "", 0);
  } else {
    AddTopFolder();
  }

  for (auto& [path, r] : byPath_) {
    if (r.seen) continue;
    // Keeps its identifier and parent, which DirectorySince needs to tell clients what to remove
    // and where.
    CatalogueEntry e = r.entry;
    e.removed = true;
    e.removedStamp = newStamp_;
    changed_ = true;
    entries_[e.id] = e;
  }
  // emplace leaves an entry already present under that identifier alone, so an old removal cannot
  // cover a live one.
  for (const CatalogueEntry& t : tombstones_) entries_.emplace(t.id, t);
  // Needs live, newly removed and old removed entries all in place; the child counts and the
  // folder search below rely on it.
  BuildIndex();
  // A folder's size is its number of children.
  for (auto& [id, e] : entries_) {
    if (!(e.kind & kKindFolder) || e.removed) continue;
    e.size = static_cast<uint32_t>(Children(id).size());
  }
  // Before the save, so that a wrong folder option leaves the state file untouched.
  if (!FindLayoutFolders(error)) return false;
  // An unchanged tree keeps its stamp and its file: a state at 7 stays at 7, and clients are told
  // of no news.
  if (changed_ || !hadState) bankStamp_ = newStamp_;
  if (changed_ || !hadState) return SaveState(statePath, error);
  return true;
}

bool DirectoryCatalogue::FindLayoutFolders(std::string* error) {
  auto folderAt = [this](const std::string& path) -> const CatalogueEntry* {
    for (const auto& [id, e] : entries_) {
      if (!e.removed && (e.kind & kKindFolder) && e.path == path) return &e;
    }
    return nullptr;
  };
  // Lets "/docs/" name the same folder as "docs", since entry paths have no slash at either end.
  auto trimmed = [](std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    return path;
  };
  if (servesRoot_) {
    const std::string wanted = trimmed(layout_.top);
    const CatalogueEntry* top = folderAt(wanted);
    if (top == nullptr) {
      // Second try by catalogue name, which ShortName makes in capitals, among the direct children
      // of the root.
      std::string upper;
      for (unsigned char c : wanted) upper += static_cast<char>(std::toupper(c));
      for (const CatalogueEntry* e : Children(0)) {
        if ((e->kind & kKindFolder) && e->FileName() == upper) top = e;
      }
    }
    if (top == nullptr) {
      if (error) *error = "no folder " + layout_.top + " at the top of " + root_;
      return false;
    }
    topFolderId_ = top->id;
  }
  if (!layout_.start.empty()) {
    const CatalogueEntry* start = folderAt(trimmed(layout_.start));
    if (start == nullptr) {
      if (error) *error = "no folder " + layout_.start + " in " + root_;
      return false;
    }
    startFolderId_ = start->id;
  }
  return true;
}

void DirectoryCatalogue::AddTopFolder() {
  std::error_code ec;
  CatalogueEntry top;
  top.id = topFolderId_;
  top.parent = 0;
  // Made absolute so that "." yields a real name. "/srv/files/" ends in an empty component, and
  // the parent path then gives "files".
  std::string base = fs::absolute(root_, ec).lexically_normal().filename().string();
  if (base.empty())
    base = fs::absolute(root_, ec).lexically_normal().parent_path().filename().string();
  // The top folder has no siblings: its name is cut, not numbered.
  top.name = CleanPart(base, 8);
  if (top.name.empty()) top.name = "TALVORET";
  // The top folder has no sidecar beside it; its description lies inside, where the leading dot
  // hides it from the scan.
  top.description = ReadDescription(fs::path(root_) / ".desc");
  top.kind =
      static_cast<uint8_t>(kKindFolder | (top.description.empty() ? 0 : kKindHasDescription));
  top.stamp = 1;
  // The empty path is the top folder's record. Its name and stamps are kept, so renaming the
  // directory on disk does not rename it for clients.
  auto old = byPath_.find("");
  if (old != byPath_.end()) {
    top.stamp = old->second.entry.stamp;
    top.kindStamp = old->second.entry.kindStamp;
    top.name = old->second.entry.name;
    top.ext = old->second.entry.ext;
    // Otherwise Build would mark the top folder as removed.
    old->second.seen = true;
  }
  top.path = "";
  entries_[top.id] = top;
  ScanFolder(root_, "", topFolderId_);
}

// ---------------------------------------------------------------------------
// Generated catalogue

class GeneratedCatalogue final : public Catalogue {
 public:
  explicit GeneratedCatalogue(uint64_t seed) : seed_(seed) {}
  int64_t ReadContent(const CatalogueEntry& entry, uint64_t offset, uint8_t* buffer,
                      size_t count) const override {
    if (offset >= entry.size) return 0;
    // The subtraction cannot wrap, since offsets at or past the end have returned already.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, entry.size - offset));
    // GeneratedByte eight at a time: one word gives eight bytes.
    size_t i = 0;
    // Single bytes up to the next multiple of 8. For 20 bytes from offset 5: three here, two whole
    // words, and one in the last loop.
    while (i < n && (offset + i) % 8 != 0) {
      buffer[i] = GeneratedByte(seed_, entry.id, offset + i);
      ++i;
    }
    for (; i + 8 <= n; i += 8) {
      const uint64_t word = GeneratedWord(seed_, entry.id, (offset + i) / 8);
      // Lowest byte first by shifting, not by copying memory, so the content matches GeneratedByte
      // on a machine of either byte order.
      for (unsigned b = 0; b < 8; ++b) buffer[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    for (; i < n; ++i) buffer[i] = GeneratedByte(seed_, entry.id, offset + i);
    return static_cast<int64_t>(n);
  }
  void Add(const CatalogueEntry& e) { entries_[e.id] = e; }
  void CountChildren() {
    // Children reads the index, so this runs once the last entry has been added.
    BuildIndex();
    for (auto& [id, e] : entries_)
      if (e.kind & kKindFolder) e.size = static_cast<uint32_t>(Children(id).size());
  }

 private:
  uint64_t seed_;
};

}  // namespace

namespace {

// Held while a state file is read and written again: services sharing one
// state file (several programs on one folder) take turns, so that none
// numbers entries from a state that another is replacing. The lock is a
// file of its own beside the state file, which is replaced by a rename.
class StateLock {
 public:
  explicit StateLock(const std::string& statePath) {
    // O_NONBLOCK keeps the open from hanging on a pipe of that name, and the test below then turns
    // down whatever is not a regular file.
    fd_ = ::open((statePath + ".lock").c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd_ < 0) return;  // a read-only place: nothing is written there either
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // Another service holds it for the time of one scan: wait a little, never long.
    for (int i = 0; i < 100; ++i) {
      // 100 tries with naps of 10 ms make about one second before busy_ is set.
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      // Other errors will not pass with time, so the wait ends at once and the lock counts as
      // busy.
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      const timespec nap{0, 10'000'000};
      nanosleep(&nap, nullptr);
    }
    busy_ = true;
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<Catalogue> LoadDirectoryCatalogue(const std::string& root,
                                                  const std::string& statePath, std::string* error,
                                                  const DirectoryLayout& layout) {
  auto catalogue = std::make_unique<DirectoryCatalogue>(root, layout);
  // The leading dot keeps the default state file, and its lock, out of the scan of the same
  // folder.
  const std::string state = statePath.empty() ? root + "/.talvoret-service.state" : statePath;
  // Lives until the return, so the lock covers the reading, the scan and the writing together.
  const StateLock lock(state);
  if (lock.busy()) {
    if (error) *error = state + " is being written by another service";
    return nullptr;
  }
  if (!catalogue->Build(state, error)) return nullptr;
  return catalogue;
}

namespace {

// Reads through ReadContent, for catalogues with nothing to hold open.
class CatalogueReader final : public ContentReader {
 public:
  // Holds references only: the catalogue and the entry must outlive the reader.
  CatalogueReader(const Catalogue& catalogue, const CatalogueEntry& entry)
      : catalogue_(catalogue), entry_(entry) {}
  int64_t Read(uint64_t offset, uint8_t* buffer, size_t count) override {
    return catalogue_.ReadContent(entry_, offset, buffer, count);
  }

 private:
  const Catalogue& catalogue_;
  const CatalogueEntry& entry_;
};

}  // namespace

std::unique_ptr<ContentReader> Catalogue::OpenContent(const CatalogueEntry& entry) const {
  return std::make_unique<CatalogueReader>(*this, entry);
}

uint8_t GeneratedByte(uint64_t seed, uint32_t id, uint64_t offset) {
  // Byte 13 lies in word 1 at place 5, so the word is shifted by 40 bits.
  return static_cast<uint8_t>(GeneratedWord(seed, id, offset / 8) >> (8 * (offset % 8)));
}

std::unique_ptr<Catalogue> GenerateCatalogue(const GeneratedShape& shape) {
  auto catalogue = std::make_unique<GeneratedCatalogue>(shape.seed);
  // All draws come from this one sequence in a fixed order, so a shape always gives the same
  // catalogue. One more draw, or one moved, changes everything after it.
  std::mt19937_64 rng(shape.seed);
  CatalogueEntry top;
  top.id = 1;
  top.name = "GENERE";
  top.kind = kKindFolder;
  top.stamp = 1;
  catalogue->Add(top);
  std::vector<uint32_t> folders{1};
  uint32_t id = 2;
  static constexpr const char* kExts[] = {"ZIP", "TXT", "EXE", "DOC", "ARJ", ""};
  for (int i = 0; i < shape.folders; ++i) {
    CatalogueEntry e;
    e.id = id++;
    // Drawn among the folders made so far, so the parent always exists and no folder can lie
    // inside itself.
    e.parent = folders[rng() % folders.size()];
    char name[16];
    std::snprintf(name, sizeof name, "DOS%05d", i + 1);
    e.name = name;
    e.kind = kKindFolder;
    e.stamp = 1;
    if (i % 3 == 0) {
      e.kind |= kKindHasDescription;
      e.description =
          Utf8ToCp850("Dossier généré n°" + std::to_string(i + 1) + "\nContenu de démonstration");
    }
    catalogue->Add(e);
    folders.push_back(e.id);
  }
  // A maximum below the minimum gives every file the minimum size.
  const uint32_t span = shape.maxSize >= shape.minSize ? shape.maxSize - shape.minSize : 0;
  for (int i = 0; i < shape.files; ++i) {
    CatalogueEntry e;
    e.id = id++;
    e.parent = folders[rng() % folders.size()];
    char name[16];
    std::snprintf(name, sizeof name, "F%07d", i + 1);
    e.name = name;
    // The 6 must stay equal to the length of kExts.
    e.ext = kExts[rng() % 6];
    e.kind = kKindFile;
    // The + 1 makes the maximum reachable: 100 to 300 gives a span of 200 and remainders 0 to 200.
    // It is added in 64 bits, where the widest span does not wrap to a division by 0.
    e.size = shape.minSize + static_cast<uint32_t>(span == 0 ? 0 : rng() % (uint64_t(span) + 1));
    e.date = 725846400u + static_cast<uint32_t>(rng() % (5u * 365 * 86400));  // 1993-1997
    e.stamp = 1;
    if (i % 4 == 0) {
      e.kind |= kKindHasDescription;
      // Quotes the size, so it has to follow the draw of e.size.
      e.description = Utf8ToCp850("Fichier généré n°" + std::to_string(i + 1) + "\nTaille " +
                                  std::to_string(e.size) + " octets");
    }
    catalogue->Add(e);
  }
  catalogue->CountChildren();
  return catalogue;
}

}  // namespace talvoret::service
