// The material-mapping lists of the real-time renderer.
#include "engine/orvRT_mapping_list.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps pairs of replaced and replacing material names in two parallel arrays, reducing each new
// pair against those already held. add_mapping tries its cases in a fixed order: repeated offer,
// known pair, undone pair, extended chain, new pair. Index i means the same pair in both arrays,
// so entries are added and removed in both together.
char* dup_text(const char* text)
{
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Doubles from 8 until count fits: an empty list asked for 20 goes 8, 16, 32. A failed realloc
// leaves the old array and capacity in place.
bool reserve(orvRT_name_list& list, int count)
{
    if (count <= list.capacity) return true;
    int capacity = list.capacity ? list.capacity * 2 : 8;
    while (capacity < count) capacity *= 2;
    auto* names = static_cast<char**>(std::realloc(list.names, sizeof(char*) * capacity));
    if (!names) return false;
    list.names = names;
    list.capacity = capacity;
    return true;
}

}  // namespace

void orvRT_mapping_lists::create_mapping_lists()
{
    free_mapping_lists();
}

void orvRT_mapping_lists::free_mapping_lists()
{
    orvRT_name_list_clear(&sources);
    orvRT_name_list_clear(&targets);
    last_source.clear();
    last_target.clear();
    // Without this, the pair last offered before clearing would be taken for a repeat and not
    // recorded in the emptied lists.
    offered = false;
}

bool orvRT_mapping_lists::add_mapping(const char* source, const char* target)
{
    if (!source || !target) return true;
    // A repeat must stop here: after A to B, offering B to A removes the pair, and a second B to A
    // would otherwise be added as a new one.
    if (offered && last_source == source && last_target == target) return true;
    offered = true;
    last_source = source;
    last_target = target;

    const int n = sources.count;
    auto remove_at = [this](int i) {
        const int last = sources.count - 1;
        std::free(sources.names[i]);
        std::free(targets.names[i]);
        sources.names[i] = sources.names[last];
        targets.names[i] = targets.names[last];
        --sources.count;
        --targets.count;
    };
    for (int i = 0; i < n; ++i)
        if (!std::strcmp(sources.names[i], source) && !std::strcmp(targets.names[i], target)) return true;
    for (int i = 0; i < n; ++i)
        if (!std::strcmp(sources.names[i], target) && !std::strcmp(targets.names[i], source)) {
            remove_at(i);
            return true;
        }
    // A to B followed by B to C becomes A to C. The new text is allocated before the old one is
    // freed, so a failure leaves the pair intact.
    for (int i = 0; i < n; ++i)
        if (!std::strcmp(targets.names[i], source)) {
            char* t = dup_text(target);
            if (!t) return false;
            std::free(targets.names[i]);
            targets.names[i] = t;
            // Two chains that collapse onto the same pair keep it once.
            for (int k = 0; k < sources.count; ++k)
                if (k != i && !std::strcmp(sources.names[k], sources.names[i]) && !std::strcmp(targets.names[k], t)) {
                    remove_at(i);
                    break;
                }
            return true;
        }
    if (!reserve(sources, n + 1) || !reserve(targets, n + 1)) return false;
    char* s = dup_text(source);
    char* t = dup_text(target);
    if (!s || !t) {
        std::free(s);
        std::free(t);
        return false;
    }
    sources.names[n] = s;
    targets.names[n] = t;
    ++sources.count;
    ++targets.count;
    return true;
}

bool orvRT_mapping_lists::copy_to(orvRT_name_list* source_copy, orvRT_name_list* target_copy) const
{
    const orvRT_name_list* from[2] = {&sources, &targets};
    orvRT_name_list* to[2] = {source_copy, target_copy};
    for (int l = 0; l < 2; ++l) {
        if (!to[l]) continue;
        orvRT_name_list_clear(to[l]);
        if (!reserve(*to[l], from[l]->count)) goto failed;
        for (int i = 0; i < from[l]->count; ++i) {
            char* c = dup_text(from[l]->names[i]);
            if (!c) goto failed;
            // The count grows with each name, so the cleanup at failed sees exactly the names
            // copied so far.
            to[l]->names[to[l]->count++] = c;
        }
    }
    return true;
failed:
    orvRT_name_list_clear(source_copy);
    orvRT_name_list_clear(target_copy);
    return false;
}
