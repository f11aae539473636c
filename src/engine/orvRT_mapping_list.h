// Which material name the user replaced by which: two parallel lists of names kept by the
// real-time renderer, loaded from the scene's options at setup, extended by material
// assignments and handed to re-imports of the model.
#pragma once

#include <string>

#include "engine/orvRT_api.h"

struct orvRT_mapping_lists {
    orvRT_name_list sources;   // names that were replaced
    orvRT_name_list targets;   // the names that replaced them, same index
    std::string last_source;   // the pair most recently offered to add_mapping
    std::string last_target;
    bool offered = false;

    orvRT_mapping_lists() = default;
    orvRT_mapping_lists(const orvRT_mapping_lists&) = delete;
    orvRT_mapping_lists& operator=(const orvRT_mapping_lists&) = delete;
    ~orvRT_mapping_lists() { free_mapping_lists(); }

    void create_mapping_lists();
    void free_mapping_lists();
    // Records that material source was replaced by material target; chains collapse onto the
    // first replaced name and a replacement undone removes its pair. Names compare byte for
    // byte. Returns false only when memory ran out (the lists are unchanged then).
    bool add_mapping(const char* source, const char* target);

    int count() const { return sources.count; }
    // Copies of both lists for the caller (freed with orvRT_name_list_clear); false when
    // memory ran out (both empty then).
    bool copy_to(orvRT_name_list* source_copy, orvRT_name_list* target_copy) const;
};
