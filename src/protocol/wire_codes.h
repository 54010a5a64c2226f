// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The codes that both ends of the transfer protocol read and write: the kind
// of a stream and the operation of a request line.

namespace talvoret::protocol {

// Bits 2-3 of a stream's opening control byte.
enum StreamKind : int {
  StreamFile = 0,
  StreamDirectory = 4,
  StreamDescription = 8,
  StreamNews = 12,
};

// Operations of the request line.
enum RequestOperation : int {
  RequestFolderOrFile = 0,
  RequestNews = 4,
  RequestDescription = 8,
  RequestAbort = 12,
  RequestIdentification = 20,
  RequestLeave = 24,
  // Our own extension (see file_digest.h): 0x7C, outside the group
  // acknowledgements 0x70-0x73.
  RequestFileDigest = 28,
};

}  // namespace talvoret::protocol
