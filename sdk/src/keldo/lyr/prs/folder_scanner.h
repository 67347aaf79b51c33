// The folder scanner: turns the recordings of a folder (their ".idx" index
// files, at any depth) into one output catalog of "keldo:/location/" entries,
// which the catalog manager passes on and the endpoint manager turns into
// disk sources. Every scan stands alone; nothing is kept between them.
#pragma once

#include "keldo/lyr/prs/message_router.h"

#include <memory>
#include <string>

namespace keldo::lyr::prs
{

class Folder_scanner : public std::enable_shared_from_this<Folder_scanner>
{
  public:
    Folder_scanner() = default;
    Folder_scanner(const Folder_scanner&) = delete;
    Folder_scanner& operator=(const Folder_scanner&) = delete;

    // Receives type 2 and does nothing with it: the scanner only sends. An
    // empty router throws keldo::Invalid_pointer, a scanner not owned by a
    // shared pointer std::bad_weak_ptr.
    void connect(const std::shared_ptr<msg::Message_router>& router);
    void attach(const std::shared_ptr<msg::Message_router>& router) { connect(router); }

    // A folder that does not exist is passed over without a word. Otherwise
    // one log message (header "add_playback_path") and one folder catalog
    // (type 3), also when the folder holds no recording or is a file. The
    // walk does not descend into directory links, so a link back cannot
    // loop. A status that cannot be read, or a directory that cannot be
    // opened during the walk, throws std::filesystem::filesystem_error; no
    // catalog is sent then.
    //
    // Each entry names the recording where its first index file lies, as the
    // disk source reads a location: the folder as given for files in its
    // direct sub-folders (the recording manager's layout, every sub-folder
    // read); for a file in the folder itself, that folder with the option
    // "recording_directory" "." (only that file read); for a file deeper
    // down, the folder above the file's own as the location.
    void add_playback_path(const std::string& folder);

  private:
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
