// Writes a pipeline given as protobuf text into a pipeline file (.kdp), the
// form in which the service reads its start-up pipeline.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include <google/protobuf/text_format.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: keldo_pipeline_from_text <pipeline.pbtxt> <pipeline.kdp>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    keldo::pb::controlmessages::v1::Pipeline pipeline;
    if (!in || !google::protobuf::TextFormat::ParseFromString(text.str(), &pipeline))
    {
        std::cerr << "keldo_pipeline_from_text: cannot read a pipeline from " << argv[1] << '\n';
        return 1;
    }
    if (!keldo::pb::controlmessages::write_pipeline_file(pipeline, argv[2]))
    {
        std::cerr << "keldo_pipeline_from_text: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
