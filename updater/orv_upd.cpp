// Our stand-in for the updater program that the update check starts: it checks the command
// line it is given (hexadecimal request, automatic flag, proxy kind, host, port, user name and
// an empty last argument; a proxy password arrives on standard input) and answers "no update".
// With ORV_UPD_REPORT set it also writes what it understood to that file, for the tests.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

namespace {
int fail(const char *why)
{
    std::fprintf(stderr, "orv_upd: %s\n", why);
    std::fprintf(stderr, "usage: orv_upd <request hex> <0|1> <proxy kind 0-3> <proxy host> <proxy port> "
                         "<proxy user> \"\"   (proxy password on standard input)\n");
    return 2;
}

bool isInteger(const char *text)
{
    if (*text == '-')
        ++text;
    if (!*text)
        return false;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 8)
        return fail("expected seven arguments");
    const std::string request = argv[1];
    if (request.size() < 4 || request.size() % 2 != 0)
        return fail("the request is not hexadecimal bytes");
    for (char c : request)
        if (hexValue(c) < 0)
            return fail("the request is not hexadecimal bytes");
    const int version = (hexValue(request[0]) << 12) | (hexValue(request[1]) << 8) | (hexValue(request[2]) << 4) |
                        hexValue(request[3]);
    if (version != 3)
        return fail("unknown request version");
    if (std::strcmp(argv[2], "0") != 0 && std::strcmp(argv[2], "1") != 0)
        return fail("the automatic flag is neither 0 nor 1");
    if (!isInteger(argv[3]) || std::atoi(argv[3]) < 0 || std::atoi(argv[3]) > 3)
        return fail("unknown proxy kind");
    if (!isInteger(argv[5]))
        return fail("the proxy port is not a number");
    if (argv[7][0] != '\0')
        return fail("the proxy password belongs on standard input");

    const std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    std::puts("no update");
    if (const char *report = std::getenv("ORV_UPD_REPORT")) {
        if (FILE *out = std::fopen(report, "w")) {
            std::fprintf(out, "no update\nversion %d\nbytes %zu\nautomatic %s\nproxy %s %s:%s\nuser %s\n"
                              "password %s\n",
                         version, request.size() / 2, argv[2], argv[3], argv[4], argv[5], argv[6],
                         password.empty() ? "none" : "on standard input");
            std::fclose(out);
        }
    }
    return 0;
}
