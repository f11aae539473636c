// Allocation of command records and the two-pointer command lists.
#include "engine/orvRT_command.h"

#include <cstring>

#include <orv/memory.h>

// Commands are zeroed heap records linked through their own next pointer, so list operations just
// relink them and never allocate. A list has no lock and frees nothing when it goes away.
orvRT_command* orvRT_command_alloc()
{
    auto* command = static_cast<orvRT_command*>(orv_malloc(sizeof(orvRT_command)));
    if (!command) return nullptr;
    std::memset(command, 0, sizeof *command);
    return command;
}

void orvRT_command_free(orvRT_command* command)
{
    orv_free(command);
}

char* orvRT_command_text(const char* text)
{
    if (!text) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(orv_malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void orvRT_command_list::append(orvRT_command* command)
{
    command->next = nullptr;
    if (tail)
        tail->next = command;
    else
        head = command;
    tail = command;
}

// An empty other must leave early: copying its null tail would lose this list's tail while head
// still pointed at records.
void orvRT_command_list::splice(orvRT_command_list& other)
{
    if (!other.head) return;
    if (tail)
        tail->next = other.head;
    else
        head = other.head;
    tail = other.tail;
    other.head = other.tail = nullptr;
}
