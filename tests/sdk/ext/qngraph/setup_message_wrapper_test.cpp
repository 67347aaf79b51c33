// The set-up message wrapper's field access by name, and child wrappers that
// outlive the set-up they point into.
#include "keldo/ext/qngraph/setup_message_wrapper.h"
#include "keldo/prj/qt/model/setup.h"

#include "support/captured_log.h"
#include "support/qt/qt_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace keldo::test::qngraph
{

using keldo::ext::qngraph::Setup_message_wrapper;

// The tests wrap a set-up message and reach its fields by name. Child messages come back as
// QVariants holding further wrappers, which look into the same underlying message. owned() is used
// where a test must check the protobuf itself and not the wrapper's answer.
class SetupMessageWrapperTest : public qt::Qt_test
{
  protected:
    // Gives nullptr when the variant holds no wrapper, as after a refused add or get. Tests that
    // go on to use the result therefore assert on it first.
    static Setup_message_wrapper* wrapper_of(const QVariant& v) { return v.value<Setup_message_wrapper*>(); }

    // Sixteen equal bytes, so a single letter identifies an element after the list has been
    // reordered.
    static QByteArray uid(char c) { return QByteArray(16, c); }
};

// Removal does not keep the order: A B C without index 0 becomes C B, not B C. Code that holds
// indices across a removal has to allow for this.
TEST_F(SetupMessageWrapperTest, RemovingPutsTheLastElementInPlace)
{
    Setup_message_wrapper setup;
    for (char c : {'A', 'B', 'C'})
    {
        auto* camera = wrapper_of(setup.add("cameras"));
        ASSERT_NE(camera, nullptr);
        camera->set("uid", uid(c));
    }
    EXPECT_EQ(setup.count("cameras"), 3u);
    // The number given to exists is a count and not an index: with three cameras 3 holds and 4
    // does not. get and remove, in contrast, take indices from zero.
    EXPECT_TRUE(setup.exists("cameras", 3).toBool());
    EXPECT_FALSE(setup.exists("cameras", 4).toBool());
    setup.remove("cameras", 0);
    ASSERT_EQ(setup.count("cameras"), 2u);
    EXPECT_EQ(wrapper_of(setup.get("cameras", 0))->get("uid").toByteArray(), uid('C'));
    EXPECT_EQ(wrapper_of(setup.get("cameras", 1))->get("uid").toByteArray(), uid('B'));
    // An index past the end is ignored by remove and answered by get with an invalid variant, so
    // neither disturbs the two cameras left.
    setup.remove("cameras", 5);
    EXPECT_EQ(setup.count("cameras"), 2u);
    EXPECT_FALSE(setup.get("cameras", 2).isValid());
    EXPECT_EQ(setup.owned()->cameras_size(), 2);
}

TEST_F(SetupMessageWrapperTest, GetCreatesSingularMessagesAndValuesMustFit)
{
    Setup_message_wrapper setup;
    // This has to be asked before the get below, because get on a singular message field creates
    // the message and makes it exist.
    EXPECT_FALSE(setup.exists("metadata").toBool());
    auto* metadata = wrapper_of(setup.get("metadata"));
    ASSERT_NE(metadata, nullptr);
    EXPECT_TRUE(setup.exists("metadata").toBool());
    // The cedilla takes two bytes in UTF-8, so the next two checks cover the conversion in both
    // directions: QString to stored bytes and back.
    metadata->set("name", QString::fromUtf8("Façade"));
    EXPECT_EQ(setup.owned()->metadata().name(), "Façade");
    EXPECT_EQ(metadata->get("name").toString(), QString::fromUtf8("Façade"));

    // Unknown names, message fields and enum numbers without a value change nothing.
    setup.set("no_such_field", 3);
    setup.set("metadata", QVariant(3));
    EXPECT_EQ(setup.count("no_such_field"), 0u);
    EXPECT_FALSE(setup.get("no_such_field").isValid());
    EXPECT_FALSE(setup.is_repeated("metadata"));
    EXPECT_TRUE(setup.is_repeated("scenes"));
    auto* lens = wrapper_of(setup.add("intrinsics"));
    ASSERT_NE(lens, nullptr);
    lens->set("projection", 2);
    // The valid 2 is set first so that a refusal can be told from a reset: after 99 the field
    // still reads 2, not the enum's default.
    lens->set("projection", 99);
    EXPECT_EQ(lens->get("projection").toInt(), 2);
    // add works on repeated fields; metadata is singular, so the answer is an invalid variant even
    // though the field exists.
    EXPECT_FALSE(setup.add("metadata").isValid());

    // Without an index, remove clears a singular field, and exists turns false again.
    setup.remove("metadata");
    EXPECT_FALSE(setup.exists("metadata").toBool());
}

TEST_F(SetupMessageWrapperTest, ChildrenOfAReplacedSetupAnswerAsEmpty)
{
    Setup_message_wrapper setup;
    auto* camera = wrapper_of(setup.add("cameras"));
    ASSERT_NE(camera, nullptr);
    // A grandchild of the root, so the test also shows that replacing the set-up reaches wrappers
    // made from other wrappers.
    auto* metadata = wrapper_of(camera->get("metadata"));
    ASSERT_NE(metadata, nullptr);
    metadata->set("name", QString("north"));
    EXPECT_TRUE(metadata->has_message());

    // The message is replaced while both child wrapper objects live on. What they pointed into is
    // gone, so from now on they must notice that before touching it.
    setup.create();
    for (auto* child : {camera, metadata})
    {
        EXPECT_FALSE(child->has_message());
        EXPECT_FALSE(child->get("name").isValid());
        EXPECT_EQ(child->count("name"), 0u);
        EXPECT_FALSE(child->exists("name").toBool());
        // Writing and removing through a detached wrapper must be silently dropped; reaching the
        // old message would be a use after free.
        child->set("name", QString("south"));
        child->remove("name");
        EXPECT_FALSE(child->add("metadata").isValid());
    }
    // create leaves the root with a new, empty message, whereas the clear below leaves it with
    // none, and then even add on the root is refused.
    EXPECT_TRUE(setup.has_message());
    EXPECT_EQ(setup.count("cameras"), 0u);

    setup.clear();
    EXPECT_FALSE(setup.has_message());
    EXPECT_EQ(setup.count("cameras"), 0u);
    EXPECT_FALSE(setup.add("cameras").isValid());
}

TEST_F(SetupMessageWrapperTest, ChildrenOfARemovedElementAnswerAsEmpty)
{
    Setup_message_wrapper setup;
    // Keeps the wrappers in the order A, B, C. These positions stay fixed while the list inside
    // the set-up is reordered, so cameras[2] means C throughout.
    std::vector<Setup_message_wrapper*> cameras;
    for (char c : {'A', 'B', 'C'})
    {
        cameras.push_back(wrapper_of(setup.add("cameras")));
        ASSERT_NE(cameras.back(), nullptr);
        cameras.back()->set("uid", uid(c));
    }
    auto* inner = wrapper_of(cameras[0]->get("metadata"));
    ASSERT_NE(inner, nullptr);
    inner->set("name", QString("north"));
    // A second wrapper over the same element, made from another wrapper.
    auto* again = wrapper_of(setup.get("cameras", 0));
    ASSERT_NE(again, nullptr);

    // The list is now C, B. Detached are the wrapper of A, the one below it and the second one
    // over A; those of B and C must stay attached.
    setup.remove("cameras", 0);
    for (auto* gone : {cameras[0], inner, again})
    {
        EXPECT_FALSE(gone->has_message());
        EXPECT_FALSE(gone->get("uid").isValid());
        EXPECT_EQ(gone->count("name"), 0u);
        // If one of these writes followed the old index 0, it would land in C, which now sits
        // there; the uid check after the loop would then fail.
        gone->set("uid", uid('X'));
        gone->set("name", QString("stale"));
    }
    // The element moved into the removed one's place keeps its wrappers.
    EXPECT_EQ(cameras[2]->get("uid").toByteArray(), uid('C'));
    EXPECT_EQ(cameras[1]->get("uid").toByteArray(), uid('B'));

    // The storage of a removed element may serve the next one added: the old
    // wrappers must not write into it.
    auto* added = wrapper_of(setup.add("cameras"));
    ASSERT_NE(added, nullptr);
    added->set("uid", uid('D'));
    cameras[0]->set("uid", uid('X'));
    inner->set("name", QString("stale"));
    // Index 2 is the new element, since the list now reads C, B, D. Its uid must still be D and
    // its metadata unnamed, although the stale wrappers have just tried to write both.
    EXPECT_EQ(setup.owned()->cameras(2).uid(), uid('D').toStdString());
    EXPECT_FALSE(setup.owned()->cameras(2).metadata().has_name());
    EXPECT_FALSE(cameras[0]->has_message());

    // A singular message and the only element of a list.
    auto* metadata = wrapper_of(setup.get("metadata"));
    auto* lens = wrapper_of(setup.add("intrinsics"));
    ASSERT_NE(metadata, nullptr);
    ASSERT_NE(lens, nullptr);
    setup.remove("metadata");
    setup.remove("intrinsics", 0);
    EXPECT_FALSE(metadata->has_message());
    EXPECT_FALSE(lens->has_message());
    EXPECT_TRUE(cameras[1]->has_message());
    EXPECT_TRUE(setup.has_message());
    // get creates a new metadata message after the removal, so the field is usable again through a
    // new wrapper.
    EXPECT_TRUE(wrapper_of(setup.get("metadata"))->has_message());
}

TEST_F(SetupMessageWrapperTest, ChildrenThatOutliveTheirRootAnswerAsEmpty)
{
    auto setup = std::make_unique<Setup_message_wrapper>();
    std::unique_ptr<Setup_message_wrapper> camera(wrapper_of(setup->add("cameras")));
    ASSERT_NE(camera, nullptr);
    // Qt deletes children together with their parent. Without detaching, the reset of the root
    // would delete the camera and the unique_ptr would delete it a second time.
    camera->setParent(nullptr);
    std::unique_ptr<Setup_message_wrapper> inner(wrapper_of(camera->get("metadata")));
    ASSERT_NE(inner, nullptr);
    inner->setParent(nullptr);
    // Destroys the root and its message, while the two detached wrappers survive with nothing to
    // look into.
    setup.reset();
    EXPECT_FALSE(camera->has_message());
    EXPECT_FALSE(inner->get("name").isValid());
    // A child that creates owns a set-up of its own.
    camera->create();
    // The wrapper used to stand for a camera; after create it is a root over a set-up, which is
    // why it now accepts adding to "cameras".
    EXPECT_TRUE(camera->has_message());
    EXPECT_TRUE(camera->add("cameras").isValid());
}

// A set-up of one scene with one complete view, plus a camera no view uses.
static void fill(Setup_message_wrapper& setup)
{
    // Repeats the fixture's uid helper, which is protected and out of reach for a free function.
    const auto bytes = [](char c) { return QByteArray(16, c); };
    auto* metadata = setup.get("metadata").value<Setup_message_wrapper*>();
    metadata->set("name", QString("Harbour"));
    metadata->set("description", QString("north quay"));
    auto* imagery = setup.add("imageries").value<Setup_message_wrapper*>();
    imagery->set("uid", bytes('I'));
    imagery->get("extern").value<Setup_message_wrapper*>()->set("uri", QString("a.png"));
    for (char c : {'N', 'M'})
        setup.add("intrinsics").value<Setup_message_wrapper*>()->set("uid", bytes(c));
    for (char c : {'E', 'F'})
        setup.add("extrinsics").value<Setup_message_wrapper*>()->set("uid", bytes(c));
    for (char c : {'C', 'D'})
    {
        auto* camera = setup.add("cameras").value<Setup_message_wrapper*>();
        camera->set("uid", bytes(c));
        // Elements refer to one another by uid. Both cameras share N, E and I, while M and F are
        // kept for the view, so no intrinsic or extrinsic is left unreferenced.
        camera->set("intrinsic", bytes('N'));
        camera->set("extrinsic", bytes('E'));
        camera->set("imagery", bytes('I'));
    }
    auto* view = setup.add("views").value<Setup_message_wrapper*>();
    view->set("uid", bytes('W'));
    view->set("intrinsic", bytes('M'));
    view->set("extrinsic", bytes('F'));
    view->set("camera", bytes('C'));
    auto* scene = setup.add("scenes").value<Setup_message_wrapper*>();
    scene->set("uid", bytes('Z'));
    // A repeated field of plain values takes the value in add itself; the message lists above are
    // given an empty element that is filled afterwards.
    scene->add("views", bytes('W'));
}

TEST_F(SetupMessageWrapperTest, ExportKeepsTheUsersNameAndUnusedElements)
{
    Setup_message_wrapper setup;
    fill(setup);
    const QString first = setup.to_json();
    const QString second = setup.to_json();
    Setup_message_wrapper a;
    Setup_message_wrapper b;
    a.fromJson(first);
    b.fromJson(second);
    // Two exports of the same unchanged set-up carry different uids, so exported text must not be
    // compared literally.
    EXPECT_NE(a.owned()->uid(), b.owned()->uid());
    EXPECT_EQ(a.owned()->metadata().name(), "Harbour");
    EXPECT_EQ(a.owned()->metadata().description(), "north quay");
    ASSERT_EQ(a.owned()->cameras_size(), 2);
    EXPECT_EQ(a.owned()->cameras(0).uid(), std::string(16, 'C'));
    // D is used by no view and must still be exported, in its original position.
    EXPECT_EQ(a.owned()->cameras(1).uid(), std::string(16, 'D'));
    EXPECT_EQ(a.owned()->intrinsics_size(), 2);

    Setup_message_wrapper from_bytes;
    from_bytes.fromKbs(a.to_kbs());
    EXPECT_EQ(from_bytes.owned()->metadata().name(), "Harbour");
    EXPECT_EQ(from_bytes.owned()->cameras_size(), 2);

    // Merging appends.
    a.fromJson(first, true);
    // The same scene is merged into a set-up that already has it: one and one give two, with no
    // matching by uid.
    EXPECT_EQ(a.owned()->scenes_size(), 2);

    setup.clear();
    // A wrapper without a message still exports: JSON gives the text "null" and the binary form
    // gives no bytes.
    EXPECT_EQ(setup.to_json(), "null");
    EXPECT_TRUE(setup.to_kbs().isEmpty());
}

TEST_F(SetupMessageWrapperTest, InputThatDoesNotConvertChangesNothing)
{
    Setup_message_wrapper setup;
    fill(setup);
    // Comparing the serialized message catches a partial import in any field, and the filled
    // set-up makes sure there is something to lose.
    const std::string before = setup.owned()->SerializeAsString();
    setup.fromJson("{ not json");
    setup.fromKbs(QByteArray("\xff\xff\xff\x01", 4));
    setup.fromPto("this is no project script\n");
    EXPECT_EQ(setup.owned()->SerializeAsString(), before);

    // A set-up without metadata takes the gathered name.
    Setup_message_wrapper bare;
    // An empty object is valid JSON, so unlike the inputs above it is imported, and the missing
    // name and description are filled in.
    bare.fromJson(QString("{}"));
    EXPECT_EQ(bare.owned()->metadata().name(), "Keldo Projection Setup");
    EXPECT_EQ(bare.owned()->metadata().description(), "");
}

TEST_F(SetupMessageWrapperTest, InitializesTheSetupItemFromItsSetup)
{
    Setup_message_wrapper setup;
    fill(setup);
    keldo::prj::qt::model::QSetup item;
    setup.initializeQSetup(&item);
    EXPECT_EQ(item.getScenes()->count(), 1);
    EXPECT_EQ(item.getViews()->count(), 1);
    // A null item is tolerated. After the clear there is no set-up to read from, and the item
    // keeps its earlier view instead of being emptied.
    setup.initializeQSetup(nullptr);
    setup.clear();
    setup.initializeQSetup(&item);
    EXPECT_EQ(item.getViews()->count(), 1);
}


TEST_F(SetupMessageWrapperTest, ARefusedScriptIsLoggedWithTheImportersReportAndChangesNothing)
{
    Setup_message_wrapper setup;
    fill(setup);
    const std::string before = setup.owned()->SerializeAsString();
    {
        // Each import gets its own capture in its own scope, so the second check cannot be
        // satisfied by a message from the first import.
        Captured_log log(keldo::log::Severity::Error);
        // A second block of image lines after the "v" lines is left over.
        setup.fromPto("p w10 h10\ni w10 h10\nv a0\ni w10 h10\n", false);
        // The importer's report: its error and where the parse stopped.
        EXPECT_TRUE(log.mentions("pto parsing error.")) << testing::PrintToString(log.messages());
        EXPECT_TRUE(log.mentions("stopped at: i w10 h10")) << testing::PrintToString(log.messages());
    }
    EXPECT_EQ(setup.owned()->SerializeAsString(), before);
    {
        Captured_log log(keldo::log::Severity::Error);
        // The script has one image, number 0, so v=1 links to an image that does not exist. The
        // flag is true this time, showing that a refusal leaves the set-up alone with either
        // value.
        setup.fromPto("p w10 h10\ni w10 h10 v=1\n", true);
        EXPECT_TRUE(log.mentions("pto link to image 1")) << testing::PrintToString(log.messages());
    }
    EXPECT_EQ(setup.owned()->SerializeAsString(), before);
}

} // namespace keldo::test::qngraph
