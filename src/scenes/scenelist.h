#pragma once
// The scene list of one video: captions and the scenes they own, in increasing order of
// FirstFrame, each scene ending where the next begins, the first starting at frame 0. This is
// the list the scenes editor holds; the export commands read a scn file into a plain
// TSceneEntries instead.
//
// Operations that renumber leave Number equal to the entry's index + 1 and the captions equal
// to SceneCaption. Split and merge rewrite titles through their templates (CollapseTemplate,
// then ExpandTemplate) so that numbers, durations and datecodes in titles follow the change.
//
// Main thread only; no locking.

#include "scenes/scenedetails.h"
#include "scenes/scenes.h"

#include <QString>

#include <cstdint>

namespace ts {

class TSceneList {
public:
    explicit TSceneList(TSceneContext context = {});

    // The current video and the settings the texts use. Changing it does not touch the scenes.
    const TSceneContext& Context() const { return context_; }
    void SetContext(TSceneContext context) { context_ = std::move(context); }

    int Count() const { return int(entries_.size()); }
    TSceneClass* SceneAt(int index) const;  // null outside the list
    QString CaptionAt(int index) const;
    void SetCaption(int index, const QString& caption);
    const TSceneEntries& Entries() const { return entries_; }

    bool Modified() const { return modified_; }
    void SetModified(bool modified = true) { modified_ = modified; }
    const QString& VideoPath() const { return videoPath_; }

    // Appends a scene, captioned with SceneCaption; the caller keeps the order.
    void AddScene(std::unique_ptr<TSceneClass> scene);
    // Frees every scene and empties the list.
    void ClearScenes();
    // LoadScenes when the current video has a scn file beside it, else MakeSingleScene for the
    // current video; without a current video, an empty list.
    void LoadScenesForCurrentVideo();
    // Reads the scn file beside the video. When the file cannot be read completely, the
    // scenes read are followed by the entry "1: Error in the scn file" (an empty scene).
    // Clears the modified flag and remembers the path. True when the file was read completely.
    bool LoadScenes(const QString& videoPath);
    // One scene over the whole video, "Unique Scene" / "representing a video not yet
    // analyzed", captioned "1: Unique Scene". Clears the modified flag and remembers the path.
    void MakeSingleScene(const QString& videoPath, int32_t frameCount);
    // Writes every scene to the scn file beside the video. The modified flag is cleared only
    // when the file was written and put in place, so a failed save is not forgotten.
    bool SaveScenes(const QString& videoPath);

    // The FirstFrame of the first scene starting after `position`, else `defaultValue`.
    int32_t NextSceneStart(int64_t position, int32_t defaultValue) const;
    // The FirstFrame of the last scene starting before `position`, else 0.
    int32_t PreviousSceneStart(int64_t position) const;

    // Splits the scene that holds `position` (not at its first frame) there. The new scene
    // gets its details from `source` (when given) and the old scene's title + " <<" and
    // subtitle, both re-expanded for it. Sets the modified flag and renumbers. Returns the new
    // scene's index (the one the editor selects), or -1 when nothing qualified.
    int InsertSceneAt(int64_t position, SceneDetailsSource* source);
    // Merges scene `index` into the one before it, which takes its end; the merged scene's
    // texts are lost. Index 0 or outside the list: nothing. Sets the modified flag and
    // renumbers. Returns the index to select (index - 1), or -1 when nothing changed.
    int DeleteScene(int index);
    // Number := index + 1, titles and subtitles expanded, captions := SceneCaption.
    void Renumber();

private:
    void collapseAll();

    TSceneContext context_;
    TSceneEntries entries_;
    bool modified_ = false;
    QString videoPath_;
};

}  // namespace ts
