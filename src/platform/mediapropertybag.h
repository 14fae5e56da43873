#pragma once
// Named text properties handed to a filter in one go: a program fills a bag and lets the
// filter load it. The AVI mux takes every key "INFO/" followed by a four-character chunk
// id as an item of the INFO list of the file it writes ("INFO/ICMT", "INFO/IVEL"...).
//
// A filter that accepts a bag also derives from PersistMediaPropertyBag; WriteInfoText is
// the one-call way to hand a single text to such a filter. Used on the graph's controlling
// thread, while the graph is stopped.

#include "platform/hresult.h"

#include <QString>

#include <utility>
#include <vector>

namespace ts {

class BaseFilter;

class MediaPropertyBag {
public:
    // Adds the property or replaces its value. E_INVALIDARG for an empty key.
    HResult Write(const QString& key, const QString& value);
    // E_INVALIDARG when the bag has no such key (keys compare exactly).
    HResult Read(const QString& key, QString* value) const;
    // The properties in the order they were first written: S_OK for index 0 to Count() - 1,
    // VFW_S_NO_MORE_ITEMS after.
    HResult EnumProperty(int index, QString* key, QString* value) const;
    int Count() const { return int(items_.size()); }

private:
    std::vector<std::pair<QString, QString>> items_;
};

// A filter whose settings can be loaded from a bag.
class PersistMediaPropertyBag {
public:
    virtual ~PersistMediaPropertyBag() = default;
    // Takes the properties the filter knows and ignores the others.
    virtual HResult Load(const MediaPropertyBag& bag) = 0;
};

// Writes `text` under `key` into a new bag and lets `filter` load it. False when the
// filter is null, takes no bags, or refuses the load.
bool WriteInfoText(BaseFilter* filter, const QString& key, const QString& text);

}  // namespace ts
