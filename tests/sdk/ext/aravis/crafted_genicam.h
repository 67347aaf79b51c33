// Small GenICam documents for Aravis's in-library fake device, which
// describes itself by whatever document it is given.
#pragma once

#include "keldo/ext/aravis/aravis_context.h"

#include "support/temporary_folder.h"

#include <arv.h>

#include <fstream>
#include <string>

namespace keldo::test
{

// The document's root element around the nodes.
inline std::string genicam_document(const std::string& nodes)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Crafted\" VendorName=\"Keldo\" StandardNameSpace=\"None\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
           "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"\" ProductGuid=\"0\" VersionGuid=\"0\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">\n" +
           nodes + "</RegisterDescription>\n";
}

// The in-library fake device with the document, opened by its id.
class Crafted_fake_device
{
  public:
    static constexpr const char* device_id = "Fake_1";

    explicit Crafted_fake_device(const std::string& nodes) : file_(folder_.path() / "crafted.xml")
    {
        std::ofstream(file_) << genicam_document(nodes);
        ext::aravis::Aravis_context::enable_fake_interface();
        arv_set_fake_camera_genicam_filename(file_.c_str());
    }

  private:
    Temporary_folder folder_;
    std::filesystem::path file_;
};

} // namespace keldo::test
