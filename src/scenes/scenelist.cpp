/*
 * Keeps one video's scenes as an ordered vector of captioned entries and edits it. Loading
 * replaces the whole list, from a scn file or as a single scene, and clears the modified flag;
 * saving clears it only on full success. Split and merge collapse every title to its template,
 * change the frames, then Renumber re-expands the templates and rebuilds the captions.
 */
#include "scenes/scenelist.h"

#include "base/text.h"
#include "scenes/scnfile.h"

#include <QFileInfo>

namespace ts {

TSceneList::TSceneList(TSceneContext context) : context_(std::move(context)) {}

TSceneClass* TSceneList::SceneAt(int index) const
{
    return index >= 0 && index < Count() ? entries_[std::size_t(index)].Scene.get() : nullptr;
}

QString TSceneList::CaptionAt(int index) const
{
    return index >= 0 && index < Count() ? entries_[std::size_t(index)].Caption : QString();
}

void TSceneList::SetCaption(int index, const QString& caption)
{
    if (index >= 0 && index < Count())
        entries_[std::size_t(index)].Caption = caption;
}

void TSceneList::AddScene(std::unique_ptr<TSceneClass> scene)
{
    QString caption = SceneCaption(*scene);
    entries_.push_back({std::move(caption), std::move(scene)});
}

void TSceneList::ClearScenes()
{
    while (!entries_.empty())
        entries_.pop_back();
}

void TSceneList::LoadScenesForCurrentVideo()
{
    if (!context_.Video) {
        ClearScenes();
        videoPath_.clear();
        modified_ = false;
        return;
    }
    const QString path = context_.Video->Path;
    if (QFileInfo::exists(ChangeFileExt(path, QStringLiteral(".scn"))))
        LoadScenes(path);
    else
        MakeSingleScene(path, context_.Video->FrameCount);
}

bool TSceneList::LoadScenes(const QString& videoPath)
{
    ClearScenes();
    const bool complete = ReadScnFile(ChangeFileExt(videoPath, QStringLiteral(".scn")), entries_, context_);
    // An incomplete read keeps what was read and appends an empty scene over frames 0 to 0 as the
    // visible error.
    if (!complete)
        entries_.push_back({QStringLiteral("1: Error in the scn file"), std::make_unique<TSceneClass>(0, 0, context_)});
    modified_ = false;
    videoPath_ = videoPath;
    return complete;
}

void TSceneList::MakeSingleScene(const QString& videoPath, int32_t frameCount)
{
    ClearScenes();
    videoPath_ = videoPath;
    modified_ = false;
    auto scene = std::make_unique<TSceneClass>(0, frameCount, context_);
    scene->Number = 1;
    scene->Title = QStringLiteral("Unique Scene");
    scene->Subtitle = QStringLiteral("representing a video not yet analyzed");
    QString caption = QStringLiteral("1: ") + scene->Title;
    entries_.push_back({std::move(caption), std::move(scene)});
}

bool TSceneList::SaveScenes(const QString& videoPath)
{
    TwriteScene writer(videoPath);
    for (const TSceneEntry& entry : entries_)
        writer.WriteScene(*entry.Scene);
    // A list longer than a scn file can hold is not saved short.
    if (writer.Count() != Count()) {
        // The writer took fewer scenes than the list holds, so its file is dropped and the list
        // stays modified.
        writer.Discard();
        return false;
    }
    if (!writer.Close())
        return false;
    modified_ = false;
    return true;
}

int32_t TSceneList::NextSceneStart(int64_t position, int32_t defaultValue) const
{
    for (const TSceneEntry& entry : entries_) {
        // The list is in increasing FirstFrame, so the first greater start is the next one: starts
        // 0, 100 and 250 with position 100 give 250, while PreviousSceneStart gives 0.
        if (entry.Scene->FirstFrame > position)
            return entry.Scene->FirstFrame;
    }
    return defaultValue;
}

int32_t TSceneList::PreviousSceneStart(int64_t position) const
{
    int32_t found = 0;
    for (const TSceneEntry& entry : entries_) {
        if (entry.Scene->FirstFrame < position)
            found = entry.Scene->FirstFrame;
    }
    return found;
}

void TSceneList::collapseAll()
{
    for (TSceneEntry& entry : entries_) {
        TSceneClass& scene = *entry.Scene;
        scene.Title = CollapseTemplate(scene.Title, scene, context_);
        scene.Subtitle = CollapseTemplate(scene.Subtitle, scene, context_);
    }
}

int TSceneList::InsertSceneAt(int64_t position, SceneDetailsSource* source)
{
    int index = -1;
    for (int i = 0; i < Count(); ++i) {
        const TSceneClass& scene = *entries_[std::size_t(i)].Scene;
        // A split at an existing start, or at a position that no scene holds strictly inside, does
        // nothing.
        if (scene.FirstFrame == position)
            return -1;
        if (scene.FirstFrame < position && scene.EndFrame > position) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;

    // Titles are collapsed while the old values still match: "Scene 3" becomes "Scene %N", the new
    // scene copies "Scene %N <<", and Renumber turns that into "Scene 4 <<".
    collapseAll();
    TSceneClass& old = *entries_[std::size_t(index)].Scene;
    const int32_t oldEnd = old.EndFrame;
    old.EndFrame = int32_t(position);  // between two int32 frames
    UpdateEndTexts(old, context_);

    auto added = std::make_unique<TSceneClass>(int32_t(position), oldEnd, context_);
    // Details are read before the title is set; the result is ignored, so a failed seek leaves the
    // new scene without them.
    if (source)
        ComputeDetails(*added, *source, context_);
    added->Title = old.Title + QStringLiteral(" <<");
    added->Subtitle = old.Subtitle;
    // The new entry goes right after the split scene with an empty caption, which Renumber fills.
    entries_.insert(entries_.begin() + index + 1, {QString(), std::move(added)});
    modified_ = true;
    Renumber();
    return index + 1;
}

int TSceneList::DeleteScene(int index)
{
    if (index <= 0 || index >= Count())
        return -1;
    collapseAll();
    // The previous scene takes the deleted one's end, so each end still meets the next start.
    TSceneClass& previous = *entries_[std::size_t(index - 1)].Scene;
    previous.EndFrame = entries_[std::size_t(index)].Scene->EndFrame;
    UpdateEndTexts(previous, context_);
    entries_.erase(entries_.begin() + index);
    modified_ = true;
    Renumber();
    return index - 1;
}

void TSceneList::Renumber()
{
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        TSceneClass& scene = *entries_[i].Scene;
        // Number is set before expansion so that %N uses the new index; ExpandTemplate also
        // rewrites DatecodeText from Datecode.
        scene.Number = int32_t(i + 1);
        scene.Title = ExpandTemplate(scene.Title, scene, context_);
        scene.Subtitle = ExpandTemplate(scene.Subtitle, scene, context_);
        entries_[i].Caption = SceneCaption(scene);
    }
}

}  // namespace ts
