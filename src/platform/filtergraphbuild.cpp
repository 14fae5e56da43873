// Graph building: intelligent connection, rendering with the default chain and the
// capture-graph render. Every operation here runs under the graph's control lock with the
// graph stopped, and takes back what a failed attempt inserted.

#include "platform/audiorenderer.h"
#include "platform/filtergraph.h"
#include "platform/filterregistry.h"
#include "platform/nullrenderer.h"
#include "platform/platformlog.h"
#include "platform/videorenderer.h"

#include <algorithm>

namespace ts {

// What one building operation has added, so that a failed attempt can be taken back:
// filters in the order they were inserted, and the registry rows of the chain being tried
// (a chain never uses the same row twice).
struct FilterGraph::Insertion {
    std::vector<BaseFilter*> filters;
    std::vector<const FilterRegistration*> chain;
};

namespace {

// A filter that keeps offering types would otherwise keep the search going forever.
constexpr int MaxTypesOffered = 64;

// Pins are searched in the order Pins() lists them, so a filter with several inputs is always
// joined through its first unconnected one.
InputPin* FirstFreeInput(const BaseFilter& filter)
{
    for (Pin* pin : filter.Pins())
        if (pin->Direction() == PinDirection::Input && !pin->IsConnected())
            return static_cast<InputPin*>(pin);
    return nullptr;
}

// A copy: connecting may add pins to the filter.
std::vector<OutputPin*> FreeOutputs(const BaseFilter& filter)
{
    std::vector<OutputPin*> outputs;
    for (Pin* pin : filter.Pins())
        if (pin->Direction() == PinDirection::Output && !pin->IsConnected())
            outputs.push_back(static_cast<OutputPin*>(pin));
    return outputs;
}

}  // namespace

// --- Catalog --------------------------------------------------------------------------------

void FilterGraph::SetFilterCatalog(std::vector<FilterRegistration> catalog)
{
    std::lock_guard control(controlMutex_);
    // Sorts by descending merit; stable_sort keeps the caller's order among rows of equal merit.
    std::stable_sort(catalog.begin(), catalog.end(), [](const auto& a, const auto& b) { return a.merit > b.merit; });
    // Held as a shared_ptr to a const vector because CandidatesFor returns pointers straight into
    // these rows rather than copies.
    catalog_ = std::make_shared<const std::vector<FilterRegistration>>(std::move(catalog));
}

// Without a catalog, CandidatesFor falls back to FilterRegistry::Entries().
void FilterGraph::ResetFilterCatalog()
{
    std::lock_guard control(controlMutex_);
    catalog_.reset();
}

// RenderVia reuses this renderer for a video stream only while its input is free and it is outside
// any other graph.
void FilterGraph::SetVideoRenderer(std::shared_ptr<VideoRenderer> renderer)
{
    std::lock_guard control(controlMutex_);
    videoRenderer_ = std::move(renderer);
}

std::shared_ptr<VideoRenderer> FilterGraph::GetVideoRenderer() const
{
    std::lock_guard control(controlMutex_);
    return videoRenderer_;
}

// Positions 0 to 63 are asked in turn until PinGetMediaType returns anything but S_OK; an empty
// type is skipped without ending the enumeration.
std::vector<MediaType> FilterGraph::OfferedTypes(const Pin& output) const
{
    std::vector<MediaType> types;
    for (int position = 0; position < MaxTypesOffered; ++position) {
        MediaType type;
        if (output.Filter().PinGetMediaType(output, position, &type) != S_OK)
            break;
        if (!type.isEmpty())
            types.push_back(type);
    }
    return types;
}

// The registry rows that take a type the output offers, highest merit first.
std::vector<const FilterRegistration*> FilterGraph::CandidatesFor(const Pin& output) const
{
    // The catalog, when set, replaces the registry entirely rather than adding to it.
    const std::span<const FilterRegistration> rows =
        catalog_ ? std::span<const FilterRegistration>(*catalog_) : FilterRegistry::Entries();
    const std::vector<MediaType> types = OfferedTypes(output);
    std::vector<const FilterRegistration*> found;
    for (const FilterRegistration& row : rows) {
        // Rows at or below DoNotUse, or without a factory, are never inserted automatically.
        if (row.merit <= Merit::DoNotUse || !row.create)
            continue;
        // A row qualifies if it accepts any one of the offered types, not all of them.
        if (std::any_of(types.begin(), types.end(), [&](const MediaType& t) { return row.Accepts(t); }))
            found.push_back(&row);
    }
    // Stable, so rows of equal merit keep their catalog or registry order.
    std::stable_sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->merit > b->merit; });
    return found;
}

// Appends a four-digit counter when the name is in use: if "Decoder" is taken the first try is
// "Decoder 0001", then "Decoder 0002", and so on until one is free.
QString FilterGraph::UniqueName(const QString& name) const
{
    auto taken = [this](const QString& candidate) {
        return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == candidate; });
    };
    if (!taken(name))
        return name;
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1 %2").arg(name).arg(i, 4, 10, QLatin1Char('0'));
        if (!taken(candidate))
            return candidate;
    }
}

HResult FilterGraph::InsertFilter(std::shared_ptr<BaseFilter> filter, Insertion& inserted)
{
    // The raw pointer is taken before the shared_ptr is moved into AddFilter so it can be recorded
    // afterwards.
    BaseFilter* raw = filter.get();
    const HResult hr = AddFilter(std::move(filter), UniqueName(raw->Name()));
    // Only filters that actually joined the graph are recorded, so Undo never removes something
    // this operation did not add.
    if (Succeeded(hr))
        inserted.filters.push_back(raw);
    return hr;
}

// Removes filters newest first until only the first `keep` remain, so deeper filters of a chain go
// before the ones they hang from.
void FilterGraph::Undo(Insertion& inserted, size_t keep)
{
    while (inserted.filters.size() > keep) {
        RemoveFilter(inserted.filters.back());
        inserted.filters.pop_back();
    }
}

// --- Intelligent connection -----------------------------------------------------------------

HResult FilterGraph::ConnectVia(OutputPin& output, InputPin& input, int depth, Insertion& inserted)
{
    // A direct connection is always tried first, so no filter is inserted when the two pins
    // already agree on a type.
    const HResult direct = output.Connect(input);
    if (Succeeded(direct))
        return direct;
    // Depth counts the filters already inserted on this path; at MaxInsertedFilters the search
    // stops and the direct failure is returned.
    if (depth >= MaxInsertedFilters)
        return direct;
    bool tried = false;
    for (const FilterRegistration* row : CandidatesFor(output)) {
        // A row already on the current chain is skipped, so two converters cannot keep bouncing a
        // stream between each other.
        if (std::find(inserted.chain.begin(), inserted.chain.end(), row) != inserted.chain.end())
            continue;
        std::shared_ptr<BaseFilter> filter = row->create();
        if (!filter)
            continue;
        // Everything inserted from here on belongs to this candidate and is taken back if it leads
        // nowhere.
        const size_t mark = inserted.filters.size();
        BaseFilter* raw = filter.get();
        if (Failed(InsertFilter(std::move(filter), inserted)))
            continue;
        InputPin* filterInput = FirstFreeInput(*raw);
        if (!filterInput || Failed(output.Connect(*filterInput))) {
            Undo(inserted, mark);
            continue;
        }
        // Set once any candidate has accepted the output, which changes the failure code returned
        // at the end.
        tried = true;
        inserted.chain.push_back(row);
        // Each free output of the new filter is tried recursively toward the same input; the first
        // that reaches it wins and the rest stay unconnected.
        for (OutputPin* next : FreeOutputs(*raw)) {
            if (Succeeded(ConnectVia(*next, input, depth + 1, inserted))) {
                // The chain only records the path currently being explored, so the row is popped
                // on success as well as failure.
                inserted.chain.pop_back();
                qCDebug(lcPlatform) << "inserted" << FilterName(raw) << "between" << output.Filter().Name()
                                    << "and" << input.Filter().Name();
                return S_OK;
            }
        }
        inserted.chain.pop_back();
        Undo(inserted, mark);
    }
    // VFW_E_CANNOT_CONNECT means some filter took the output but nothing got from there to the
    // input; otherwise the direct connection's own error is passed on.
    return tried ? VFW_E_CANNOT_CONNECT : direct;
}

HResult FilterGraph::Connect(Pin* output, Pin* input)
{
    if (!output || !input)
        return E_POINTER;
    if (output->Direction() != PinDirection::Output || input->Direction() != PinDirection::Input)
        return VFW_E_INVALID_DIRECTION;
    std::lock_guard control(controlMutex_);
    // Both pins must belong to filters in this graph before anything is inserted.
    if (!FindEntry(&output->Filter()) || !FindEntry(&input->Filter()))
        return VFW_E_NOT_FOUND;
    if (output->IsConnected() || input->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    {
        std::lock_guard lock(eventMutex_);
        // The state is read under eventMutex_ only for this check; the control lock held above
        // keeps other building operations out.
        if (state_ != FilterState::Stopped)
            return VFW_E_NOT_STOPPED;
    }
    Insertion inserted;
    const HResult hr = ConnectVia(*static_cast<OutputPin*>(output), *static_cast<InputPin*>(input), 0, inserted);
    if (Failed(hr)) {
        // A failed attempt leaves the graph as it was, apart from this debug message.
        Undo(inserted);
        qCDebug(lcPlatform) << "no connection from" << output->Filter().Name() << output->Name() << "to"
                            << input->Filter().Name() << input->Name() << HResultText(hr);
    }
    return hr;
}

// --- Rendering ------------------------------------------------------------------------------

HResult FilterGraph::RenderVia(OutputPin& output, int depth, Insertion& inserted)
{
    const size_t mark = inserted.filters.size();
    const std::vector<MediaType> types = OfferedTypes(output);
    // The decision rests on the first offered type alone; an output offering nothing gets Any and
    // falls to the filter search, which then finds no candidates.
    const FourCC major = types.empty() ? MajorType::Any : types.front().majorType;

    if (major == MajorType::Video || major == MajorType::Audio) {
        std::shared_ptr<BaseRenderer> renderer;
        // Audio always gets a new AudioRenderer; video gets the configured renderer when it is
        // free and not owned by another graph, and a NullRenderer otherwise.
        if (major == MajorType::Audio)
            renderer = std::make_shared<AudioRenderer>();
        else if (videoRenderer_ && !videoRenderer_->Input()->IsConnected() &&
                 (!videoRenderer_->Graph() || videoRenderer_->Graph() == this))
            renderer = videoRenderer_;
        else
            renderer = std::make_shared<NullRenderer>();
        // A renderer already in this graph is reused as is and not recorded, so Undo will not
        // remove it.
        if (!renderer->Graph() && Failed(InsertFilter(renderer, inserted)))
            return VFW_E_CANNOT_RENDER;
        // The renderer is connected at the same depth, so converters between the stream and the
        // renderer count against the same MaxInsertedFilters limit.
        if (Succeeded(ConnectVia(output, *renderer->Input(), depth, inserted)))
            return S_OK;
        Undo(inserted, mark);
        return VFW_E_CANNOT_RENDER;
    }

    // Another kind of stream (interleaved DV, say): a filter that takes it, then its outputs.
    if (depth >= MaxInsertedFilters)
        return VFW_E_CANNOT_RENDER;
    // Same candidate search as ConnectVia, except that success means rendering the new filter's
    // outputs rather than reaching one given input.
    for (const FilterRegistration* row : CandidatesFor(output)) {
        if (std::find(inserted.chain.begin(), inserted.chain.end(), row) != inserted.chain.end())
            continue;
        std::shared_ptr<BaseFilter> filter = row->create();
        if (!filter)
            continue;
        BaseFilter* raw = filter.get();
        if (Failed(InsertFilter(std::move(filter), inserted)))
            continue;
        InputPin* filterInput = FirstFreeInput(*raw);
        if (!filterInput || Failed(output.Connect(*filterInput))) {
            Undo(inserted, mark);
            continue;
        }
        inserted.chain.push_back(row);
        int rendered = 0, missed = 0;
        for (OutputPin* next : FreeOutputs(*raw)) {
            // S_OK counts as rendered; any other success code (a partial render further down)
            // counts as both rendered and missed. Example: a splitter whose video output renders
            // fully and whose audio output fails gives rendered 1, missed 1, hence
            // VFW_S_PARTIAL_RENDER.
            const HResult hr = RenderVia(*next, depth + 1, inserted);
            if (hr == S_OK)
                ++rendered;
            else if (Succeeded(hr))
                ++rendered, ++missed;
            else
                ++missed;
        }
        inserted.chain.pop_back();
        // One rendered output is enough to keep the filter; only when none render is it taken back
        // and the next candidate tried.
        if (rendered > 0)
            return missed > 0 ? VFW_S_PARTIAL_RENDER : S_OK;
        Undo(inserted, mark);
    }
    return VFW_E_CANNOT_RENDER;
}

HResult FilterGraph::Render(Pin* output)
{
    if (!output)
        return E_POINTER;
    if (output->Direction() != PinDirection::Output)
        return VFW_E_INVALID_DIRECTION;
    std::lock_guard control(controlMutex_);
    if (!FindEntry(&output->Filter()))
        return VFW_E_NOT_FOUND;
    if (output->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    {
        std::lock_guard lock(eventMutex_);
        if (state_ != FilterState::Stopped)
            return VFW_E_NOT_STOPPED;
    }
    Insertion inserted;
    // Same checks as Connect, then the default chain from depth 0.
    const HResult hr = RenderVia(*static_cast<OutputPin*>(output), 0, inserted);
    if (Failed(hr))
        Undo(inserted);
    return hr;
}

// --- Capture-graph render -------------------------------------------------------------------

HResult FilterGraph::RenderStreamFrom(FourCC majorType, OutputPin& source, BaseFilter* middle, BaseFilter* sink)
{
    // With a major type given, the source must offer at least one type of that major type or
    // nothing is attempted.
    if (majorType != MajorType::Any) {
        const std::vector<MediaType> types = OfferedTypes(source);
        if (std::none_of(types.begin(), types.end(), [&](const MediaType& t) { return t.majorType == majorType; }))
            return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    Insertion inserted;
    // Into the sink's first free input, or the default chain without a sink.
    auto finish = [&](OutputPin& from) {
        // Without a sink the stream goes to the default renderers; with one, into its first free
        // input, and a sink with no free input fails as VFW_E_ALREADY_CONNECTED.
        if (!sink)
            return RenderVia(from, 0, inserted);
        InputPin* input = FirstFreeInput(*sink);
        return input ? ConnectVia(from, *input, 0, inserted) : VFW_E_ALREADY_CONNECTED;
    };

    HResult hr = E_FAIL;
    if (!middle) {
        hr = finish(source);
    } else if (InputPin* middleInput = FirstFreeInput(*middle); !middleInput) {
        hr = VFW_E_ALREADY_CONNECTED;
    } else {
        // The source is joined to the middle filter first, possibly through inserted converters;
        // only then are the middle filter's outputs finished.
        hr = ConnectVia(source, *middleInput, 0, inserted);
        if (Succeeded(hr)) {
            hr = VFW_E_CANNOT_CONNECT;
            for (OutputPin* next : FreeOutputs(*middle)) {
                const HResult step = finish(*next);
                if (Succeeded(step)) {
                    // Without a sink every free output of the middle filter is tried, and hr keeps
                    // the last success, so one rendered output is enough.
                    hr = step;
                    // With a sink, one branch into it; without, every output is rendered.
                    if (sink)
                        break;
                }
            }
        }
    }
    if (Failed(hr)) {
        Undo(inserted);
        // The middle filter is the caller's and never in `inserted`, so a direct source-to-middle
        // connection would survive Undo; it is broken here instead.
        if (source.IsConnected())
            source.Disconnect();
    }
    return hr;
}

HResult FilterGraph::RenderStream(FourCC majorType, Pin* source, BaseFilter* middle, BaseFilter* sink)
{
    if (!source)
        return E_POINTER;
    if (source->Direction() != PinDirection::Output)
        return VFW_E_INVALID_DIRECTION;
    std::lock_guard control(controlMutex_);
    // Middle and sink are optional, but when given they must belong to this graph.
    if (!FindEntry(&source->Filter()) || (middle && !FindEntry(middle)) || (sink && !FindEntry(sink)))
        return VFW_E_NOT_FOUND;
    if (source->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    {
        std::lock_guard lock(eventMutex_);
        if (state_ != FilterState::Stopped)
            return VFW_E_NOT_STOPPED;
    }
    return RenderStreamFrom(majorType, *static_cast<OutputPin*>(source), middle, sink);
}

HResult FilterGraph::RenderStream(FourCC majorType, BaseFilter* source, BaseFilter* middle, BaseFilter* sink)
{
    if (!source)
        return E_POINTER;
    std::lock_guard control(controlMutex_);
    if (!FindEntry(source) || (middle && !FindEntry(middle)) || (sink && !FindEntry(sink)))
        return VFW_E_NOT_FOUND;
    {
        std::lock_guard lock(eventMutex_);
        if (state_ != FilterState::Stopped)
            return VFW_E_NOT_STOPPED;
    }
    HResult hr = VFW_E_CANNOT_CONNECT;
    // Free outputs are tried in pin order and the first that renders ends the search; outputs
    // whose types do not match majorType fail at once in RenderStreamFrom.
    for (OutputPin* output : FreeOutputs(*source)) {
        hr = RenderStreamFrom(majorType, *output, middle, sink);
        if (Succeeded(hr))
            return hr;
    }
    // With no free outputs this stays VFW_E_CANNOT_CONNECT; otherwise it is the last output's
    // failure.
    return hr;
}

}  // namespace ts
