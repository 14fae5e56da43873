/*
 * Keeps key/value text pairs in first-written order, with linear lookups. WriteInfoText builds a
 * one-item bag and hands it to a filter that also derives from PersistMediaPropertyBag.
 */
#include "platform/mediapropertybag.h"

#include "platform/basefilter.h"

namespace ts {

HResult MediaPropertyBag::Write(const QString& key, const QString& value)
{
    if (key.isEmpty())
        return E_INVALIDARG;
    // Replacing in place keeps a key at the position of its first write for EnumProperty.
    for (auto& item : items_)
        if (item.first == key) {
            item.second = value;
            return S_OK;
        }
    items_.emplace_back(key, value);
    return S_OK;
}

HResult MediaPropertyBag::Read(const QString& key, QString* value) const
{
    if (!value)
        return E_POINTER;
    for (const auto& item : items_)
        if (item.first == key) {
            *value = item.second;
            return S_OK;
        }
    // A missing key leaves *value untouched.
    return E_INVALIDARG;
}

HResult MediaPropertyBag::EnumProperty(int index, QString* key, QString* value) const
{
    if (index < 0)
        return E_INVALIDARG;
    if (index >= Count())
        return VFW_S_NO_MORE_ITEMS;
    // Either out-pointer may be null; only the given ones are filled.
    if (key)
        *key = items_[size_t(index)].first;
    if (value)
        *value = items_[size_t(index)].second;
    return S_OK;
}

bool WriteInfoText(BaseFilter* filter, const QString& key, const QString& text)
{
    // dynamic_cast of a null pointer gives null, so a null filter returns false here.
    auto* persist = dynamic_cast<PersistMediaPropertyBag*>(filter);
    if (!persist)
        return false;
    MediaPropertyBag bag;
    if (Failed(bag.Write(key, text)))
        return false;
    return Succeeded(persist->Load(bag));
}

}  // namespace ts
