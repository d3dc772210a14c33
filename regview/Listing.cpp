#include "Listing.h"

#include "GuidText.h"
#include "Json.h"
#include "Shown.h"

#include <windows.h>

namespace velora::regview {
namespace {

bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

const Component* FindComponent(const Registry& registry, const KeyName& key) {
    if (!key.ansi)
        return nullptr;
    for (const Component& component : registry.components)
        if (component.key.ansi && SameText(component.key.text, key.text))
            return &component;
    return nullptr;
}

bool MediaFormatMatches(const Component* component, const Filter& filter) {
    if (!filter.mediaFormat)
        return true;
    return component && component->mediaFormat.state == Text::State::Ok &&
           SameText(component->mediaFormat.value, *filter.mediaFormat);
}

struct ListedEntry {
    const CategoryEntry* entry = nullptr; // null for a component in no category
    const Component* component = nullptr; // null when the component key is gone
};

struct ListedCategory {
    EntryName name;
    std::vector<ListedEntry> entries;
};

std::vector<ListedCategory> Listing(const Registry& registry, const Filter& filter) {
    std::vector<ListedCategory> listed;
    for (const Category& category : registry.categories) {
        if (filter.category &&
            !(category.name.ansi && SameText(category.name.text, *filter.category)))
            continue;
        ListedCategory shown{category.name, {}};
        for (const CategoryEntry& entry : category.entries) {
            const Component* component = FindComponent(registry, entry.component);
            if (MediaFormatMatches(component, filter))
                shown.entries.push_back({&entry, component});
        }
        if (!shown.entries.empty() || !filter.mediaFormat)
            listed.push_back(std::move(shown));
    }
    return listed;
}

std::vector<const Component*> Uncategorised(const Registry& registry, const Filter& filter) {
    std::vector<const Component*> components;
    if (filter.category)
        return components;
    for (const Component& component : registry.components)
        if (component.categories.empty() && MediaFormatMatches(&component, filter))
            components.push_back(&component);
    return components;
}

std::vector<std::string> SummaryRow(const ListedEntry& listed) {
    const KeyName& key = listed.entry ? listed.entry->component : listed.component->key;
    const Component* component = listed.component;
    const Text& name = component && component->friendlyName.state == Text::State::Ok
                           ? component->friendlyName
                           : (listed.entry ? listed.entry->friendlyName : component->friendlyName);
    if (!key.ansi)
        return {ShownText(name), ShownKey(key), "(not read)"};
    if (!component)
        return {ShownText(name), ShownKey(key), "(component key missing)"};
    return {ShownText(name), ShownKey(key), ShownText(component->mediaFormat),
            ShownText(component->className)};
}

std::string JsonSummary(const ListedEntry& listed) {
    const KeyName& key = listed.entry ? listed.entry->component : listed.component->key;
    const Component* component = listed.component;
    std::string out = "{\"key\": " + JsonKey(key) + ", \"guid\": " + JsonGuid(key);
    out += ", \"componentKey\": ";
    out += component ? "true" : "false";
    const Text& name = component ? component->friendlyName : listed.entry->friendlyName;
    out += ", \"friendlyName\": " + JsonText(name);
    out += ", \"mediaFormat\": " + (component ? JsonText(component->mediaFormat) : "null");
    out += ", \"className\": " + (component ? JsonText(component->className) : "null");
    return out + "}";
}

// Names the categories that exist, for a user who asked for another.
std::string CategoriesThere(const Registry& registry) {
    if (registry.categories.empty())
        return "there is no category";
    std::string names;
    for (const Category& category : registry.categories)
        names += (names.empty() ? "" : ", ") + ShownName(category.name);
    return "categories: " + names;
}

std::vector<Component> Matching(const Registry& registry, const std::string& argument) {
    std::vector<Component> found;
    const KeyName wanted = NameKey(argument);
    for (const Component& component : registry.components) {
        const bool byGuid =
            wanted.guid && component.key.guid && IsEqualGUID(*wanted.guid, *component.key.guid);
        const bool byName = component.friendlyName.state == Text::State::Ok &&
                            SameText(component.friendlyName.value, argument);
        const bool byKey = component.key.ansi && SameText(component.key.text, argument);
        if (byGuid || byName || byKey)
            found.push_back(component);
    }
    return found;
}

void PrintDetail(const Component& component, std::FILE* out) {
    std::fprintf(out, "Component %s\n", ShownKey(component.key).c_str());
    std::string categories;
    for (const std::string& category : component.categories)
        categories += (categories.empty() ? "" : ", ") + Printable(category);
    PrintTable(out,
               {{"Friendly name", ShownText(component.friendlyName)},
                {"File", ShownText(component.file)},
                {"Media format", ShownText(component.mediaFormat)},
                {"Class name", ShownText(component.className)},
                {"Categories", categories.empty() ? "-" : categories}},
               "  ");
    std::fprintf(out, "  Properties (%zu)\n", component.properties.size());
    std::vector<std::vector<std::string>> rows;
    for (const Value& value : component.properties)
        rows.push_back(
            {ShownName({value.name, value.ansiName}), ShownType(value.type), ShownValue(value)});
    PrintTable(out, rows, "    ");
    std::fprintf(out, "  Object identifiers (%zu)\n", component.objectIds.size());
    rows.clear();
    for (const ObjectIdMapping& mapping : component.objectIds)
        rows.push_back({mapping.perUser ? "user" : "machine", ShownName(mapping.objectName),
                        ShownMapping(mapping)});
    PrintTable(out, rows, "    ");
    std::fprintf(out, "  Objects with settings (%zu)\n", component.objects.size());
    rows.clear();
    for (const ObjectSettings& object : component.objects)
        rows.push_back({ShownKey(object.object), object.name ? Printable(*object.name) : "-",
                        "machine: " + ShownClients(object.machineClients),
                        "user: " + ShownClients(object.userClients),
                        std::string("default: ") + (object.defaultSettings ? "yes" : "no")});
    PrintTable(out, rows, "    ");
}

std::string JsonDetail(const Component& component) {
    std::string out = "{\"key\": " + JsonKey(component.key) +
                      ", \"guid\": " + JsonGuid(component.key) +
                      ", \"friendlyName\": " + JsonText(component.friendlyName) +
                      ", \"file\": " + JsonText(component.file) +
                      ", \"mediaFormat\": " + JsonText(component.mediaFormat) +
                      ", \"className\": " + JsonText(component.className);
    out += ", \"states\": {\"friendlyName\": \"" +
           std::string(TextStateName(component.friendlyName)) + "\", \"file\": \"" +
           TextStateName(component.file) + "\", \"mediaFormat\": \"" +
           TextStateName(component.mediaFormat) + "\", \"className\": \"" +
           TextStateName(component.className) + "\"}";
    out += ", \"categories\": " + JsonList(component.categories);
    out += ", \"properties\": " + JsonArray(component.properties, JsonValue);
    out += ", \"objectIds\": " + JsonArray(component.objectIds, [](const ObjectIdMapping& mapping) {
               return std::string("{\"map\": \"") + (mapping.perUser ? "user" : "machine") +
                      "\", \"name\": " + JsonName(mapping.objectName) +
                      ", \"id\": " + JsonGuid(mapping.id) + "}";
           });
    out += ", \"objects\": " + JsonArray(component.objects, [](const ObjectSettings& object) {
               return "{\"key\": " + JsonKey(object.object) +
                      ", \"id\": " + JsonGuid(object.object) +
                      ", \"name\": " + (object.name ? Json(*object.name) : "null") +
                      ", \"machineClients\": " + JsonList(object.machineClients) +
                      ", \"userClients\": " + JsonList(object.userClients) +
                      ", \"defaultSettings\": " + (object.defaultSettings ? "true" : "false") + "}";
           });
    return out + "}";
}

} // namespace

bool WriteListing(const Registry& registry, View view, const Filter& filter, const Output& output) {
    std::FILE* const out = output.out;
    const std::vector<ListedCategory> categories = Listing(registry, filter);
    const std::vector<const Component*> uncategorised = Uncategorised(registry, filter);
    std::size_t shown = uncategorised.size();
    for (const ListedCategory& category : categories)
        shown += category.entries.size();
    if (output.json) {
        std::fprintf(out, "{\"view\": %d, \"categories\": %s, \"uncategorised\": %s}\n", Bits(view),
                     JsonArray(categories,
                               [](const ListedCategory& category) {
                                   return "{\"name\": " + JsonName(category.name) +
                                          ", \"components\": " +
                                          JsonArray(category.entries, JsonSummary) + "}";
                               })
                         .c_str(),
                     JsonArray(uncategorised, [](const Component* component) {
                         return JsonSummary({nullptr, component});
                     }).c_str());
    } else {
        for (const ListedCategory& category : categories) {
            std::fprintf(out, "%s (%zu)\n", ShownName(category.name).c_str(),
                         category.entries.size());
            std::vector<std::vector<std::string>> rows;
            for (const ListedEntry& entry : category.entries)
                rows.push_back(SummaryRow(entry));
            PrintTable(out, rows, "  ");
        }
        if (!uncategorised.empty()) {
            std::fprintf(out, "In no category (%zu)\n", uncategorised.size());
            std::vector<std::vector<std::string>> rows;
            for (const Component* component : uncategorised)
                rows.push_back(SummaryRow({nullptr, component}));
            PrintTable(out, rows, "  ");
        }
        if (shown == 0 && (filter.category || filter.mediaFormat))
            std::fprintf(out, "No component matched.\n");
        else if (shown == 0)
            std::fprintf(out, "No component is registered in %s.\n", ViewName(view).c_str());
    }
    if (filter.category && categories.empty())
        std::fprintf(output.err, "VLRegView: no category \"%s\" in the %d-bit view; %s\n",
                     Printable(*filter.category).c_str(), Bits(view),
                     CategoriesThere(registry).c_str());
    return shown > 0;
}

bool WriteComponents(const ViewRoots& roots, const Registry& registry, const std::string& wanted,
                     const Output& output) {
    std::vector<Component> found = Matching(registry, wanted);
    for (Component& component : found)
        ReadDetails(roots, component);
    if (output.json) {
        std::fprintf(output.out, "{\"view\": %d, \"components\": %s}\n", Bits(roots.GetView()),
                     JsonArray(found, JsonDetail).c_str());
    } else {
        for (const Component& component : found)
            PrintDetail(component, output.out);
    }
    if (found.empty())
        std::fprintf(output.err, "VLRegView: no component matches \"%s\"\n",
                     Printable(wanted).c_str());
    return !found.empty();
}

} // namespace velora::regview
