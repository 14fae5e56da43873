/*
 * Keeps the table of insertable filters and answers queries against it by name and by type. The
 * table is built once, on the first call to Entries, and every lookup walks it in its stored
 * order. Find and Create match names exactly and return the first row that matches. Candidates
 * combines a merit cutoff with the Accepts and Produces sieves on the same walk.
 */
#include "platform/filterregistry.h"

#include <algorithm>

namespace ts {

namespace {

// The decoders and converters register here (one row each).
std::vector<FilterRegistration> BuildTable()
{
    std::vector<FilterRegistration> table;
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.merit > b.merit; });
    return table;
}

}  // namespace

bool FilterRegistration::Accepts(const MediaType& type) const
{
    return std::any_of(accepts.begin(), accepts.end(), [&](const MediaType& partial) { return type.matches(partial); });
}

bool FilterRegistration::Produces(const MediaType& partial) const
{
    // Matches when the partial major type is Any or equal, and the subtypes agree or either side
    // is Subtype::Any. Example: asking for video with Subtype::Any matches a row producing any
    // video subtype.
    return std::any_of(produces.begin(), produces.end(), [&](const MediaType& made) {
        return (partial.majorType == MajorType::Any || partial.majorType == made.majorType) &&
               (partial.subtype == Subtype::Any || made.subtype == Subtype::Any || partial.subtype == made.subtype);
    });
}

std::span<const FilterRegistration> FilterRegistry::Entries()
{
    // A function-local static, so it is initialized once on the first call, even with concurrent
    // callers, and the returned span stays valid for the life of the program.
    static const std::vector<FilterRegistration> table = BuildTable();
    return table;
}

const FilterRegistration* FilterRegistry::Find(const QString& name)
{
    for (const FilterRegistration& entry : Entries())
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::shared_ptr<BaseFilter> FilterRegistry::Create(const QString& name)
{
    const FilterRegistration* entry = Find(name);
    return entry ? entry->create() : nullptr;
}

std::vector<const FilterRegistration*> FilterRegistry::Candidates(const MediaType& from, const MediaType& to,
                                                                 bool includeDoNotUse)
{
    std::vector<const FilterRegistration*> found;
    for (const FilterRegistration& entry : Entries())
        if ((includeDoNotUse || entry.merit > Merit::DoNotUse) && entry.Accepts(from) && entry.Produces(to))
            found.push_back(&entry);
    return found;
}

}  // namespace ts
