// The fixed texts by which the program and our daemon program ("prismel_daemon") know each
// other, and the instance record's magic. Shared by the query server, the daemon and tests.
#pragma once

namespace PDaemonProtocol {
// Sent by the program after it connected; 17 characters, no terminator.
inline constexpr char handshake[] = "PRISMEL-INSTANCE1";
// What the daemon appends to the handshake in its 20-character answer.
inline constexpr char answerSuffix[] = "-OK";
inline constexpr int handshakeLength = 17;
inline constexpr int answerLength = 20;
// An instance record: magic, int32 little-endian length, then the XML.
inline constexpr char recordMagic[] = "PRSD1";
inline constexpr int recordMagicLength = 5;
inline constexpr int defaultDaemonPort = 3241;
static_assert(sizeof(handshake) - 1 == handshakeLength && sizeof(answerSuffix) - 1 + handshakeLength == answerLength);
} // namespace PDaemonProtocol
