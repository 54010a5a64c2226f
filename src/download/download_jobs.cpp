// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/download_jobs.h"

#include <cstdio>
#include <vector>

#include "download/disk_space.h"
#include "download/file_verification.h"
#include "download/safe_name.h"
#include "platform/display_text.h"
#include "platform/files.h"
#include "protocol/packed_int.h"

namespace talvoret::download {
namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;
using platform::Message;
using platform::Owner;

std::string FieldText(const char* field, size_t most) {
  size_t n = 0;
  while (n < most && field[n] != '\0') ++n;
  return std::string(field, n);
}

// The catalogue's display name: name, dot, extension.
std::string DisplayName(const std::array<char, 8>& name, const std::array<char, 3>& ext) {
  std::string result = FieldText(name.data(), name.size());
  const std::string e = FieldText(ext.data(), ext.size());
  if (!e.empty()) result += "." + e;
  return result;
}

constexpr char kResumeCaption[] = "Reprise de téléchargement";
constexpr uint8_t kKindFolder = 0x01;
constexpr uint8_t kKindContentCurrent = 0x40;

}  // namespace

DownloadJobs::DownloadJobs(DownloadParts parts) : parts_(std::move(parts)) {
  if (!parts_.freeSpace) parts_.freeSpace = [](const std::string& d) { return FreeDiskSpace(d); };
}

std::string DownloadJobs::ReceptionDirectory() const {
  std::string directory = parts_.settings.Rcvdir;
  if (directory.empty()) directory = "./";
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string DownloadJobs::DisplayPath(const std::string& path) const {
  const std::string directory = ReceptionDirectory();
  if (path.compare(0, directory.size(), directory) != 0) return platform::OemToUtf8(path);
  return directory + platform::OemToUtf8(std::string_view(path).substr(directory.size()));
}

bool DownloadJobs::ReceptionFile(std::string_view fileName, std::string* path) {
  SafePath safe = ReceptionPath(ReceptionDirectory(), fileName);
  if (!safe.ok) {
    parts_.ui.ShowMessage(
        {safe.error, "Talvoret", Icon::Exclamation, Buttons::Ok, Owner::MainWindow});
    return false;
  }
  // Checked here for a clear message before any question or call; the file
  // layer refuses a link planted later all the same.
  if (platform::IsSymbolicLink(safe.path)) {
    parts_.ui.ShowMessage({"Le fichier " + DisplayPath(safe.path) +
                               " est un lien symbolique: il n'est pas suivi, le fichier n'est "
                               "pas téléchargé",
                           "Talvoret", Icon::Exclamation, Buttons::Ok, Owner::MainWindow});
    return false;
  }
  *path = std::move(safe.path);
  return true;
}

bool DownloadJobs::Verifying() const {
  return parts_.settings.Verifier != 0 && parts_.digestOffered && parts_.digestOffered();
}

int16_t DownloadJobs::AskDigests(uint32_t id, std::string_view fileName, uint32_t prefix,
                                 protocol::DigestAnswer* answer) {
  for (int damaged = 0; damaged < kDamagedAnswerLimit; ++damaged) {
    parts_.port.SendRequest(protocol::RequestFileDigest, 0,
                            protocol::BuildRequestArgument({id, prefix}));
    const int16_t result = parts_.port.ReceiveTransfer(fileName, protocol::kDigestAnswerKind);
    if (result != receive::TransferCompleted) {
      failure_ = parts_.transfer.AbortFlag != 0
                     ? "le transfert a été interrompu"
                     : "la vérification n'a pas pu se faire: les empreintes du fichier ne sont "
                       "pas arrivées (ligne trop perturbée)";
      return result;
    }
    const std::string bytes = parts_.port.LastDigestAnswer();
    std::optional<protocol::DigestAnswer> got = protocol::DecodeDigestAnswer(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (got && got->fileId == id) {
      *answer = std::move(*got);
      return receive::TransferCompleted;
    }
  }
  failure_ = "la vérification n'a pas pu se faire: les empreintes du fichier sont arrivées "
             "endommagées (" +
             std::to_string(kDamagedAnswerLimit) + " fois)";
  return receive::TransferStopped;
}

std::optional<LocalMatch> DownloadJobs::CheckAgainstDigests(const std::string& path,
                                                           int64_t length,
                                                           const protocol::DigestAnswer& answer) {
  std::optional<LocalMatch> match = CompareWithDigests(path, length, answer);
  if (!match) {
    failure_ = "le fichier " + DisplayPath(path) + " n'a pas pu être relu pour la vérification";
  } else if (match->whole) {
    verified_ = true;
  }
  return match;
}

bool DownloadJobs::CutBack(const std::string& path, int64_t length) {
  ++repairs_;
  if (platform::TruncateRegularFile(path, static_cast<uint64_t>(length))) return true;
  failure_ = "le fichier " + DisplayPath(path) +
             " ne correspond pas à celui du service et n'a pas pu être raccourci pour reprendre "
             "la partie fausse";
  return false;
}

int16_t DownloadJobs::DownloadFile(uint32_t id, std::string_view fileName, int32_t offset) {
  std::string path;
  failure_.clear();
  verified_ = false;
  repairs_ = 0;
  // The name was checked before any question; a refusal here ends the job.
  if (!ReceptionFile(fileName, &path)) return receive::TransferStopped;
  // A file this download creates and fills with nothing is not left behind.
  const bool existedBefore = platform::RegularFileSize(path).has_value();
  if (offset > 0 && Verifying()) {
    // What the disk holds is resumed only as far as it is the service's:
    // an unrelated or damaged local file goes on from its first bad block.
    protocol::DigestAnswer answer;
    if (AskDigests(id, fileName, static_cast<uint32_t>(offset), &answer) !=
        receive::TransferCompleted)
      return receive::TransferStopped;
    const std::optional<LocalMatch> match = CheckAgainstDigests(path, offset, answer);
    if (!match) return receive::TransferStopped;
    if (match->whole) return receive::TransferCompleted;
    if (match->matching < offset) {
      if (!CutBack(path, match->matching)) return receive::TransferStopped;
      offset = static_cast<int32_t>(match->matching);
    }
  }
  const int16_t result = CallForFile(id, fileName, path, offset);
  if (result != receive::TransferCompleted && !existedBefore &&
      platform::RegularFileSize(path) == std::optional<uint64_t>(0)) {
    platform::RemoveFile(path);
  }
  return result;
}

int16_t DownloadJobs::CallForFile(uint32_t id, std::string_view fileName, const std::string& path,
                                  int32_t offset) {
  bool verifying = Verifying();
  int fruitless = 0;         // calls in a row that brought no byte
  int fruitlessRepairs = 0;  // repairs in a row that left the same block bad
  int64_t repairedFrom = -1;
  for (;;) {
    parts_.transfer.AbortFlag = 0;
    parts_.transfer.ResumeBase = offset;
    // A failure is reported by the file layer; the transfer still runs and
    // is stopped by the write problem it causes.
    // Kept open from flush to flush: what a flush wrote is in the file all
    // the same, so a transfer cut off keeps it for resuming.
    parts_.files.OpenOutputFile(path, bank::Append, DisplayPath(path));
    parts_.port.SendRequest(protocol::RequestFolderOrFile, 0,
                            protocol::BuildRequestArgument({id, static_cast<uint32_t>(offset)}));
    const int16_t result = parts_.port.ReceiveTransfer(fileName, protocol::StreamFile);
    if (parts_.files.OutputStatus() != 0) {
      // The line brought the file but the disk did not take it (the
      // user chose to go on after the write problem): nothing to show for it.
      failure_ = "le fichier n'a pas pu être écrit sur le disque";
      return receive::TransferStopped;
    }
    if (result == receive::TransferCompleted && verifying) {
      protocol::DigestAnswer answer;
      if (AskDigests(id, fileName, 0, &answer) != receive::TransferCompleted) {
        failure_ += "; le fichier reçu est gardé, non vérifié";
        return receive::TransferStopped;
      }
      const std::optional<LocalMatch> match = CheckAgainstDigests(path, -1, answer);
      if (!match) return receive::TransferStopped;
      if (match->whole) return receive::TransferCompleted;
      // A block came wrong through the frames' checksums: it is cut off
      // with all that follows and received again, on this call.
      fruitlessRepairs =
          repairedFrom >= 0 && match->matching <= repairedFrom ? fruitlessRepairs + 1 : 0;
      if (!CutBack(path, match->matching)) return receive::TransferStopped;
      if (fruitlessRepairs >= kFruitlessCallLimit) {
        failure_ = "le fichier reçu ne correspond pas à celui du service (vérifié par "
                   "empreintes), même reçu à nouveau (" +
                   std::to_string(fruitlessRepairs + 1) + " fois); la partie vérifiée (" +
                   std::to_string(match->matching) + " octets) est gardée";
        return receive::TransferStopped;
      }
      repairedFrom = match->matching;
      offset = static_cast<int32_t>(match->matching);
      continue;
    }
    if (result != receive::TransferAborted || parts_.transfer.AbortFlag != 0) {
      if (result != receive::TransferCompleted) failure_ = StopReason(result);
      return result;
    }
    // The server broke the file off on its own: call again and go on from
    // what the disk holds, unless calls keep bringing nothing (a file gone
    // from the server, or announced larger than it is).
    const int64_t held = PartialFileSize(path);
    fruitless = held > offset ? 0 : fruitless + 1;
    if (fruitless >= kFruitlessCallLimit) {
      failure_ = "le serveur interrompt le fichier sans rien envoyer de plus (" +
                 std::to_string(fruitless) + " appels); la partie reçue (" + std::to_string(held) +
                 " octets) est gardée";
      return receive::TransferStopped;
    }
    parts_.session.DisconnectSession();
    parts_.session.ConnectSession();
    if (!parts_.session.Connected()) {
      failure_ = "le nouvel appel a échoué";
      return receive::TransferStopped;
    }
    // The new call's service may not offer the digests.
    verifying = verifying && Verifying();
    offset = static_cast<int32_t>(held);
  }
}

std::string DownloadJobs::StopReason(int16_t result) const {
  if (parts_.port.LineLost()) return "la ligne a été coupée";
  if (parts_.transfer.AbortFlag != 0) return "le transfert a été interrompu";
  if (result == receive::TransferAborted) return "le serveur a interrompu le fichier";
  if (parts_.errorCount && parts_.errorCount() < kTransferErrorLimit)
    return "le transfert a été interrompu avant le début du fichier";
  return "trop d'erreurs de transmission (" + std::to_string(kTransferErrorLimit) +
         "), la ligne est trop perturbée";
}

int32_t DownloadJobs::PrepareResume(const std::string& path, uint32_t size,
                                    ResumePolicy policy) {
  int64_t existing = PartialFileSize(path);
  if (existing > 0) {
    char text[1200];
    std::snprintf(text, sizeof text,
                  "Le fichier %s existe déjà sur le disque (%ld octets). Reprendre le "
                  "téléchargement?",
                  DisplayPath(path).c_str(), static_cast<long>(existing));
    Answer answer = Answer::Yes;
    if (policy == ResumePolicy::Ask) {
      answer = parts_.ui.ShowMessage({text, kResumeCaption, Icon::Question, Buttons::YesNoCancel,
                                      Owner::MainWindow});
    } else {
      // Answered in advance: the question is told with its answer.
      answer = policy == ResumePolicy::Resume ? Answer::Yes : Answer::No;
      parts_.ui.ShowMessage({std::string(text) + (answer == Answer::Yes ? " Oui" : " Non"),
                             kResumeCaption, Icon::Information, Buttons::Ok, Owner::MainWindow});
    }
    if (answer == Answer::Cancel) return kResumeCancelled;
    if (answer == Answer::No) {
      platform::RemoveFile(path);
      existing = 0;
    }
  }
  const int64_t free = parts_.freeSpace(ReceptionDirectory());
  if (free < static_cast<int64_t>(size) - existing) {
    parts_.ui.ShowMessage({"Pas assez de place sur le disque", "Talvoret", Icon::Exclamation,
                           Buttons::Ok, Owner::MainWindow});
    return kResumeDiskFull;
  }
  return static_cast<int32_t>(existing);
}

void DownloadJobs::PostProcess(const std::string& path, const std::array<char, 8>& name,
                               const std::array<char, 3>& ext) {
  parts_.postProcessor.PostProcessReceivedFile(path, FieldText(name.data(), name.size()),
                                               FieldText(ext.data(), ext.size()));
}

int16_t DownloadJobs::DownloadSelected(const bank::FolderRow& row,
                                       const std::function<void(uint32_t)>& openFolder,
                                       ResumePolicy policy) {
  if (row.kind & kKindFolder) {
    if ((parts_.session.Connected() || (row.kind & kKindContentCurrent)) && openFolder) {
      openFolder(row.id);
    }
    return kJobSkipped;
  }
  const std::string name = DisplayName(row.name, row.ext);
  const std::string shownName = platform::OemToUtf8(name);
  std::string path;
  if (!ReceptionFile(name, &path)) return kJobSkipped;
  const int32_t offset = PrepareResume(path, row.size, policy);
  if (offset < 0) return kJobSkipped;
  if (!parts_.session.Connected()) {
    parts_.session.ConnectSession();
    if (!parts_.session.Connected()) return kJobNotConnected;
  }
  const int16_t result = DownloadFile(row.id, name, offset);

  const shell::Settings& settings = parts_.settings;
  if (settings.TlcBip) parts_.ui.Beep(kEndOfJobBeep);
  if (settings.TlcDeco) parts_.session.DisconnectSession();
  if (result != receive::TransferCompleted) {
    // A failure is never reported as an end.
    parts_.ui.ShowMessage({"Le téléchargement de " + shownName + " a échoué: " + failure_,
                           shownName, Icon::Exclamation, Buttons::Ok, Owner::MainWindow});
  } else if (settings.TlcMsg) {
    parts_.ui.ShowMessage({verified_ ? "Le téléchargement est terminé (fichier vérifié)"
                                     : "Le téléchargement est terminé (fichier non vérifié)",
                           shownName, Icon::Information, Buttons::Ok, Owner::MainWindow});
  }
  if (result == receive::TransferCompleted && (settings.Decomp || settings.AddGroup)) {
    PostProcess(path, row.name, row.ext);
  }
  return result;
}

bool DownloadJobs::DownloadWholeList(bank::DownloadList& list, ResumePolicy policy) {
  std::vector<bank::DownloadRow>& rows = list.rows();
  if (rows.empty()) return false;
  // Every question before the call, so that the list then runs unattended.
  for (bank::DownloadRow& row : rows) {
    std::string path;
    row.resumeOffset =
        ReceptionFile(row.fileName, &path) ? PrepareResume(path, row.size, policy)
                                           : kResumeNameRefused;
  }
  if (!parts_.session.Connected()) {
    parts_.session.ConnectSession();
    if (!parts_.session.Connected()) return false;
  }
  parts_.transfer.AbortFlag = 0;
  // Rows skipped now keep an earlier run's result; only this run's files
  // are handed on.
  std::vector<bool> tried(rows.size(), false);
  std::string failures;  // one line per file that did not come
  std::string received;  // one line per file that came, verified or not
  for (size_t i = 0; i < rows.size(); ++i) {
    bank::DownloadRow& row = rows[i];
    if (row.resumeOffset < 0) continue;
    row.result = DownloadFile(row.id, row.fileName, row.resumeOffset);
    row.verified = verified_;
    row.failure.clear();
    tried[i] = true;
    if (row.result != receive::TransferCompleted) {
      row.failure = failure_;
      failures += "\n" + platform::OemToUtf8(row.fileName) + ": " + failure_;
    } else {
      received += "\n" + platform::OemToUtf8(row.fileName) +
                  (row.verified ? ": reçu, vérifié" : ": reçu, non vérifié");
    }
    if (parts_.transfer.AbortFlag != 0) break;
  }

  const shell::Settings& settings = parts_.settings;
  if (settings.LstBip) parts_.ui.Beep(kEndOfJobBeep);
  if (settings.LstDeco) parts_.session.DisconnectSession();
  if (!failures.empty()) {
    // A failure is never reported as an end.
    parts_.ui.ShowMessage({"Le téléchargement de la liste a échoué pour ces fichiers:" + failures,
                           "Talvoret", Icon::Exclamation, Buttons::Ok, Owner::MainWindow});
  } else if (settings.LstMsg) {
    parts_.ui.ShowMessage({"Le téléchargement de la liste est terminé" + received, "Talvoret",
                           Icon::Information, Buttons::Ok, Owner::MainWindow});
  }
  if (settings.Decomp || settings.AddGroup) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const bank::DownloadRow& row = rows[i];
      if (!tried[i] || row.result != receive::TransferCompleted) continue;
      std::array<char, 8> name{};
      std::array<char, 3> ext{};
      if (!parts_.names.GetEntryName(row.id, name, ext)) continue;
      std::string path;
      if (!ReceptionFile(row.fileName, &path)) continue;
      PostProcess(path, name, ext);
    }
  }
  return true;
}

}  // namespace talvoret::download
