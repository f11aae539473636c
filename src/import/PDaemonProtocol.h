// The fixed texts by which the program, our daemon program ("prismel_daemon") and the
// live link's plug-ins know each other, and the instance record's magic. Shared by the query
// server, the daemon, the live link and tests.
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

// The live link's handshake: what the modelling-program plug-ins send, and what the program
// answers with; 16 characters each, compared and sent without a terminator.
inline constexpr char liveLinkPluginIdentifier[] = "PRISMEL-LINK-PLG";
inline constexpr char liveLinkProgramIdentifier[] = "PRISMEL-LINK-APP";
inline constexpr int liveLinkIdentifierLength = 16;
inline constexpr int liveLinkVersion = 1;
// The program's version in the handshake's answer: (major << 24) | (minor << 12) | patch.
inline constexpr int liveLinkProgramVersion = (4 << 24) | (3 << 12) | 18;
static_assert(sizeof(liveLinkPluginIdentifier) - 1 == liveLinkIdentifierLength
              && sizeof(liveLinkProgramIdentifier) - 1 == liveLinkIdentifierLength);
static_assert(sizeof(handshake) - 1 == handshakeLength && sizeof(answerSuffix) - 1 + handshakeLength == answerLength);
} // namespace PDaemonProtocol
