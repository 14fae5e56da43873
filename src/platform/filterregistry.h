#pragma once
// The standard filters that graph building may insert between two pins (decoders and
// converters), with what each accepts and produces, so that an intelligent connection can
// find candidates by type: a small table, one row per filter, sorted by merit.
//
// Accepts and produces are partial types (major type and subtype; Subtype::Any for "any
// subtype of that major type"). They are a first sieve: the filter's own type check on
// connection has the last word (a decoder listed for any video refuses codecs libavcodec
// lacks). Merit orders the candidates (higher first); filters with MeritDoNotUse are listed
// for creation by name but never inserted on their own.

#include "platform/basefilter.h"
#include "platform/mediatype.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace ts {

namespace Merit {
constexpr int Preferred = 0x800000;
constexpr int Normal = 0x600000;
constexpr int Unlikely = 0x400000;
constexpr int DoNotUse = 0x200000;
}  // namespace Merit

struct FilterRegistration {
    QString name;  // the filter's own name, as BaseFilter::Name() gives it
    std::function<std::shared_ptr<BaseFilter>()> create;
    std::vector<MediaType> accepts;
    std::vector<MediaType> produces;
    int merit = Merit::DoNotUse;

    bool Accepts(const MediaType& type) const;
    bool Produces(const MediaType& partial) const;
};

class FilterRegistry {
public:
    // Every registered filter, highest merit first.
    static std::span<const FilterRegistration> Entries();
    static const FilterRegistration* Find(const QString& name);
    // A new instance of the filter registered under `name`; nullptr when there is none.
    static std::shared_ptr<BaseFilter> Create(const QString& name);
    // The filters worth trying between an output of type `from` and an input that wants
    // `to` (a partial type; the empty type for anything), highest merit first; those of
    // merit DoNotUse only with `includeDoNotUse`.
    static std::vector<const FilterRegistration*> Candidates(const MediaType& from, const MediaType& to = {},
                                                            bool includeDoNotUse = false);
};

}  // namespace ts
