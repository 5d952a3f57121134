// The built modules as a host sees them: entry points, factory, class record,
// class ID bytes, instance creation and the parameters of every kind.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"

#include "bundles.h"
#include "component_handler.h"
#include "module_loader.h"
#include "plugin_instance.h"
#include "text.h"

using namespace Steinberg;
using namespace korvalest::plugins;
using namespace korvalest::plugins::tests;
using testhost::LoadedModule;
using testhost::PluginInstance;

namespace {

// Sixteen class ID bytes for a module kind, where only the last byte varies and takes the kind
// number, so kind 3 ends in 0x03. Both branches hold the same values, but the Windows branch
// reverses the first four bytes and each of the next two byte pairs.
std::vector<uint8_t> expectedClassId(int32_t kind)
{
#if defined(_WIN32)
    // GUID byte order.
    return {0x43, 0x41, 0x52, 0x4B, 0x55, 0x4B, 0x49, 0x54, 0x4C, 0x49, 0x54, 0x59, 0x00, 0x10, 0x00,
            static_cast<uint8_t>(kind)};
#else
    // Each word most significant byte first.
    return {0x4B, 0x52, 0x41, 0x43, 0x4B, 0x55, 0x54, 0x49, 0x4C, 0x49, 0x54, 0x59, 0x00, 0x10, 0x00,
            static_cast<uint8_t>(kind)};
#endif
}

// Copies the 16 bytes of a TUID so that IDs compare as vectors and gtest prints every byte on a
// mismatch.
std::vector<uint8_t> bytesOf(const TUID id)
{
    return {reinterpret_cast<const uint8_t*>(id), reinterpret_cast<const uint8_t*>(id) + 16};
}

// Runs each test once per entry of kModules, loading that module's bundle fresh in SetUp; the
// LoadedModule goes away with the fixture after each test.
class EveryModule : public ::testing::TestWithParam<ModuleExpectation> {
protected:
    void SetUp() override { module = LoadedModule::load(bundlePath(GetParam().moduleName)); }
    std::unique_ptr<LoadedModule> module;
};

// Names each instantiation after its module, so a failing test name shows which bundle broke.
std::string moduleName(const ::testing::TestParamInfo<ModuleExpectation>& info)
{
    return info.param.moduleName;
}

} // namespace

TEST_P(EveryModule, ExportsEntryPointsThatAlwaysSucceed)
{
#if defined(_WIN32)
    const char* names[] = {"InitDll", "ExitDll"};
    for (const char* name : names) {
        auto entry = reinterpret_cast<bool (*)()>(module->symbol(name));
        ASSERT_NE(entry, nullptr) << name;
        // Three calls in a row, so a repeated init or exit must keep returning true.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(entry()) << name;
    }
#else
    auto entry = reinterpret_cast<bool (*)(void*)>(module->symbol("ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(module->symbol("ModuleExit"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    // Entry and exit alternate three times, so a module must be able to re-enter after it has
    // exited.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(entry(nullptr));
        EXPECT_TRUE(exit());
    }
#endif
}

// The plain, version 2 and Unicode class records must agree on class ID and name, and the factory
// must hold exactly one class.
TEST_P(EveryModule, FactoryInformationAndClassRecord)
{
    IPluginFactory* factory = module->factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "KORVALEST");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_TRUE(factory2);
    PClassInfo2 ci{};
    ASSERT_EQ(factory2->getClassInfo2(0, &ci), kResultOk);
    EXPECT_EQ(bytesOf(ci.cid), expectedClassId(GetParam().kind));
    EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, GetParam().className);
    EXPECT_EQ(ci.classFlags, 0u);
    EXPECT_STREQ(ci.subCategories, "Fx|Generator|Tools");
    EXPECT_STREQ(ci.vendor, "");
    EXPECT_STREQ(ci.version, "0.1.0-beta.1");
    EXPECT_STREQ(ci.sdkVersion, "VST 3.8.1");
    // Zero-filled behind the text.
    EXPECT_EQ(ci.name[sizeof(ci.name) - 1], 0);

    PClassInfo plain{};
    ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    EXPECT_EQ(bytesOf(plain.cid), expectedClassId(GetParam().kind));
    EXPECT_STREQ(plain.name, GetParam().className);

    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);
    PClassInfoW wide{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(bytesOf(wide.cid), expectedClassId(GetParam().kind));
    EXPECT_EQ(testhost::toUtf8(wide.name), GetParam().className);
    EXPECT_EQ(testhost::toUtf8(wide.version), "0.1.0-beta.1");
    EXPECT_EQ(factory3->setHostContext(testhost::hostContext()), kResultOk);
}

TEST_P(EveryModule, FactoryRefusesBadQueries)
{
    IPluginFactory* factory = module->factory();
    FUnknownPtr<IPluginFactory3> factory3(factory);
    PClassInfo plain{};
    PClassInfo2 info2{};
    PClassInfoW wide{};
    // Index 0 is the only class, so -1, 1 and 100 all lie outside it and every query form must
    // answer kInvalidArgument.
    for (int32 index : {-1, 1, 100}) {
        EXPECT_EQ(factory->getClassInfo(index, &plain), kInvalidArgument);
        EXPECT_EQ(factory3->getClassInfo2(index, &info2), kInvalidArgument);
        EXPECT_EQ(factory3->getClassInfoUnicode(index, &wide), kInvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfoUnicode(0, nullptr), kInvalidArgument);

    TUID unknown = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The out pointer starts non-null so that the check below proves a failed createInstance
    // clears it instead of leaving it untouched.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(unknown, Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // A known class asked for an interface it does not have.
    ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    obj = reinterpret_cast<void*>(0x1);
    // Asking the known class for IPluginFactory must fail the same way as an unknown class ID.
    EXPECT_EQ(factory->createInstance(plain.cid, IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_P(EveryModule, CreatesOneObjectForEveryInterface)
{
    IPluginFactory* factory = module->factory();
    PClassInfo ci{};
    ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
    // Each pass creates a separate instance through one of these IDs and releases it at the end,
    // so a missing interface shows up per ID.
    const FUID* interfaces[] = {&Vst::IComponent::iid, &Vst::IAudioProcessor::iid, &Vst::IEditController::iid,
                                &Vst::IEditController2::iid, &Vst::IUnitInfo::iid, &Vst::IConnectionPoint::iid,
                                &IPluginBase::iid, &Vst::IProcessContextRequirements::iid, &FUnknown::iid};
    for (const FUID* iid : interfaces) {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(ci.cid, iid->toTUID(), &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        auto* unknown = static_cast<FUnknown*>(obj);
        // Whatever it was made through, it is one object offering all the others.
        FUnknownPtr<Vst::IComponent> component(unknown);
        FUnknownPtr<Vst::IAudioProcessor> processor(unknown);
        FUnknownPtr<Vst::IEditController> controller(unknown);
        EXPECT_TRUE(component && processor && controller);
        FUnknownPtr<Vst::IProcessContextRequirements> requirements(unknown);
        ASSERT_TRUE(requirements);
        EXPECT_EQ(requirements->getProcessContextRequirements(), 0x402u);
        // Drops the reference createInstance handed out; the FUnknownPtr queries above release
        // their own references when they go out of scope.
        unknown->release();
    }
}

TEST_P(EveryModule, FactoryIsASingletonRebuiltAfterRelease)
{
    // The module holds one reference (taken at load); two more calls give the same factory.
    IPluginFactory* a = module->getPluginFactory();
    IPluginFactory* b = module->getPluginFactory();
    EXPECT_EQ(a, module->factory());
    EXPECT_EQ(b, module->factory());
    // The count is three at this point, one from load and one from each call, so the releases
    // leave 2 and then 1.
    EXPECT_EQ(a->release(), 2u);
    EXPECT_EQ(b->release(), 1u);

    // After the last reference goes, a fresh factory with the same single class.
    IPluginFactory* first = module->getPluginFactory();
    // Back to the module's single reference.
    first->release();
    // The module's own reference is the last one: drop it and ask again.
    auto* loaded = module->factory();
    // A return of 0 means the factory is gone, and the next getPluginFactory must build a new one.
    EXPECT_EQ(loaded->release(), 0u);
    IPluginFactory* rebuilt = module->getPluginFactory();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->countClasses(), 1);
    PClassInfo ci{};
    ASSERT_EQ(rebuilt->getClassInfo(0, &ci), kResultOk);
    EXPECT_EQ(bytesOf(ci.cid), expectedClassId(GetParam().kind));
    // A fresh factory starts with one reference for the caller, so addRef reports 2; the release
    // brings it back to 1 before the module adopts it.
    EXPECT_EQ(rebuilt->addRef(), 2u);
    rebuilt->release();
    // Hand the rebuilt factory back to the module so it releases it at unload.
    module->adoptFactory(rebuilt);
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryModule, ::testing::ValuesIn(kModules), moduleName);

// --- Parameters of every kind -------------------------------------------------

namespace {

// One expected row of getParameterInfo, compared field by field in ListsItsKindsParametersInOrder.
struct ParamExpectation {
    uint32_t id;
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultNormalized;
};

const ParamExpectation kActive{0, "Active strips / branches", "", 63, 1.0 / 9.0};
// 15/17 is the normalized default that maps to 0 dB: with the -90 to 12 dB range checked later,
// -90 + 15/17 × 102 = 0.
const ParamExpectation kGain{1, "Gain", "dB", 0, 15.0 / 17.0};
const ParamExpectation kFollow{2, "Follow DAW transport", "", 1, 1.0};
const ParamExpectation kPlay{3, "Play / Record", "", 1, 0.0};
// These two defaults read back as 0.5 s and 30 s in plain values, as
// RangeParametersShowPlainValues checks.
const ParamExpectation kTailSilence{400, "Tail silence time", "s", 0, 0.05};
const ParamExpectation kMaxTail{401, "Maximum tail", "s", 0, 1.0 / 120.0};

// Builds the expected list for a kind number. Kinds 1 and 2 have gain alone, 3, 4 and 8 put the
// active count before gain, 5 has the transport pair, 6 adds the two tail times, and every other
// number falls through to the bank.
std::vector<ParamExpectation> expectedParameters(int32_t kind)
{
    switch (kind) {
    case 1:
    case 2: return {kGain};
    case 3:
    case 4:
    case 8: return {kActive, kGain};
    case 5: return {kFollow, kPlay};
    case 6: return {kFollow, kPlay, kTailSilence, kMaxTail};
    default: break;
    }
    // The bank is the active count followed by 64 interleaved gain and mute pairs with IDs 100 to
    // 163 and 200 to 263. That makes 129 entries, in the order 0, 100, 200, 101, 201 and so on.
    std::vector<ParamExpectation> bank{kActive};
    static std::vector<std::string> titles; // keeps the c_str()s alive
    titles.reserve(128);
    for (uint32_t i = 0; i < 64; ++i) {
        titles.push_back("Fader " + std::to_string(i + 1) + " gain");
        bank.push_back({100 + i, titles.back().c_str(), "dB", 0, 15.0 / 17.0});
        titles.push_back("Fader " + std::to_string(i + 1) + " mute");
        bank.push_back({200 + i, titles.back().c_str(), "", 1, 0.0});
    }
    return bank;
}

// Adds an initialized PluginInstance per module. TearDown terminates it even when a SetUp
// assertion failed after it was made.
class Instance : public EveryModule {
protected:
    void SetUp() override
    {
        EveryModule::SetUp();
        instance = std::make_unique<PluginInstance>(module->factory());
        ASSERT_EQ(instance->initialize(), kResultOk);
    }
    void TearDown() override
    {
        if (instance)
            instance->terminate();
        instance.reset();
    }
    Vst::IEditController& controller() { return *instance->controller; }
    // Reports whether the controller lists a parameter with this ID by scanning every index; tests
    // use it to run only the checks that apply to the module's kind.
    bool registers(uint32_t id)
    {
        Vst::ParameterInfo info{};
        for (int32 i = 0; i < controller().getParameterCount(); ++i)
            if (controller().getParameterInfo(i, info) == kResultOk && info.id == id)
                return true;
        return false;
    }
    std::unique_ptr<PluginInstance> instance;
};

} // namespace

TEST_P(Instance, ListsItsKindsParametersInOrder)
{
    const std::vector<ParamExpectation> expected = expectedParameters(GetParam().kind);
    // The count must match exactly, so an extra or missing parameter fails before the per-index
    // loop.
    ASSERT_EQ(controller().getParameterCount(), static_cast<int32>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller().getParameterInfo(static_cast<int32>(i), info), kResultOk);
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(info.id, expected[i].id);
        EXPECT_EQ(testhost::toUtf8(info.title), expected[i].title);
        EXPECT_EQ(testhost::toUtf8(info.shortTitle), "");
        EXPECT_EQ(testhost::toUtf8(info.units), expected[i].units);
        EXPECT_EQ(info.stepCount, expected[i].stepCount);
        EXPECT_NEAR(info.defaultNormalizedValue, expected[i].defaultNormalized, 1e-12);
        EXPECT_EQ(info.flags, Vst::ParameterInfo::kCanAutomate);
        EXPECT_EQ(info.unitId, Vst::kRootUnitId);
    }
}

TEST_P(Instance, RangeParametersShowPlainValues)
{
    if (registers(1)) {
        // Gain reads 0 dB at 15/17, 12 dB at 1 and -90 dB at 0, which fixes its range as -90 to 12
        // dB.
        EXPECT_NEAR(controller().normalizedParamToPlain(1, 15.0 / 17.0), 0.0, 1e-9);
        EXPECT_NEAR(controller().normalizedParamToPlain(1, 1.0), 12.0, 1e-9);
        EXPECT_NEAR(controller().normalizedParamToPlain(1, 0.0), -90.0, 1e-9);
    }
    if (registers(0)) {
        EXPECT_NEAR(controller().normalizedParamToPlain(0, 1.0 / 9.0), 8.0, 1e-9);
    }
    if (registers(401)) {
        EXPECT_NEAR(controller().normalizedParamToPlain(401, controller().getParamNormalized(401)), 30.0, 1e-9);
    }
    if (registers(400)) {
        EXPECT_NEAR(controller().normalizedParamToPlain(400, controller().getParamNormalized(400)), 0.5, 1e-9);
    }
}

TEST_P(Instance, StoreHoldsEveryDefaultWhateverTheKindRegisters)
{
    struct Slot {
        uint32_t id;
        double value;
    };
    // IDs 0 to 3, both ends of the gain and mute ranges, and 400 and 401 hold their defaults in
    // every kind, registered or not. The unused slots 4 and 511, and the IDs past the store (512
    // and the largest uint32), read 0.
    const Slot slots[] = {{0, 1.0 / 9.0}, {1, 15.0 / 17.0}, {2, 1.0}, {3, 0.0}, {100, 15.0 / 17.0},
                          {163, 15.0 / 17.0}, {200, 0.0}, {263, 0.0}, {400, 0.05}, {401, 1.0 / 120.0},
                          {4, 0.0}, {511, 0.0}, {512, 0.0}, {0xFFFFFFFFu, 0.0}};
    for (const Slot& slot : slots)
        EXPECT_DOUBLE_EQ(controller().getParamNormalized(slot.id), slot.value) << slot.id;
}

TEST_P(Instance, SetParamNormalizedStoresClampedFiniteValues)
{
    const bool hasGain = registers(1);
    // Only a registered ID answers kResultOk, yet the store still takes the value, so the reads
    // below hold for every kind: 1.5 is clamped to 1 and -0.25 to 0.
    EXPECT_EQ(controller().setParamNormalized(1, 1.5), hasGain ? kResultOk : kResultFalse);
    EXPECT_EQ(controller().getParamNormalized(1), 1.0);
    controller().setParamNormalized(1, -0.25);
    EXPECT_EQ(controller().getParamNormalized(1), 0.0);
    controller().setParamNormalized(1, 0.375);
    EXPECT_EQ(controller().getParamNormalized(1), 0.375);

    controller().setParamNormalized(3, 1.0);
    // Once slot 3 holds 1.0, NaN and both infinities are dropped and leave it at 1.0.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        controller().setParamNormalized(3, bad);
        EXPECT_EQ(controller().getParamNormalized(3), 1.0);
    }
    // No slot beyond 511; the call is refused by the parameter lookup.
    EXPECT_EQ(controller().setParamNormalized(600, 0.5), kResultFalse);
    EXPECT_EQ(controller().getParamNormalized(600), 0.0);
}

TEST_P(Instance, SecondInitializeIsRefusedAndTerminateAllowsAFreshOne)
{
    const int32 count = controller().getParameterCount();
    const int32 outputs = instance->component->getBusCount(Vst::kAudio, Vst::kOutput);
    // A second initialize on a live instance must fail without touching the parameters or the
    // buses.
    EXPECT_NE(instance->initialize(), kResultOk);
    EXPECT_EQ(controller().getParameterCount(), count);
    EXPECT_EQ(instance->component->getBusCount(Vst::kAudio, Vst::kOutput), outputs);

    ASSERT_EQ(instance->terminate(), kResultOk);
    // Terminate empties the parameter list and the output buses, and the next initialize rebuilds
    // both to the counts seen before.
    EXPECT_EQ(controller().getParameterCount(), 0);
    EXPECT_EQ(instance->component->getBusCount(Vst::kAudio, Vst::kOutput), 0);
    ASSERT_EQ(instance->initialize(), kResultOk);
    EXPECT_EQ(controller().getParameterCount(), count);
    EXPECT_EQ(instance->component->getBusCount(Vst::kAudio, Vst::kOutput), outputs);
}

TEST_P(Instance, KeepsTheDefaultsOfTheBaseClass)
{
    Vst::IComponent& component = *instance->component;
    TUID cid;
    // These answers come from base class behaviour left as is: no separate controller class, no IO
    // modes or routing, zero latency and tail, no help or about box, and no units.
    EXPECT_EQ(component.getControllerClassId(cid), kNotImplemented);
    EXPECT_EQ(component.setIoMode(Vst::kSimple), kNotImplemented);
    Vst::RoutingInfo in{}, out{};
    EXPECT_EQ(component.getRoutingInfo(in, out), kNotImplemented);
    EXPECT_EQ(instance->processor->getLatencySamples(), 0u);
    EXPECT_EQ(instance->processor->getTailSamples(), 0u);
    // Queried from the component pointer because the same object also offers the controller
    // interfaces.
    FUnknownPtr<Vst::IEditController2> controller2(instance->component);
    ASSERT_TRUE(controller2);
    EXPECT_EQ(controller2->openHelp(false), kResultFalse);
    EXPECT_EQ(controller2->openAboutBox(false), kResultFalse);
    FUnknownPtr<Vst::IUnitInfo> units(instance->component);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getUnitCount(), 0);
}

TEST_P(Instance, CreateViewAnswersNullForAnyOtherName)
{
    // A null name must be handled and give no view, just like the two strings.
    EXPECT_EQ(controller().createView(nullptr), nullptr);
    EXPECT_EQ(controller().createView("Editor"), nullptr);
    EXPECT_EQ(controller().createView("view"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modules, Instance, ::testing::ValuesIn(kModules), moduleName);

// --- Saved state ---------------------------------------------------------------

namespace {

// The framed document an instance saves, as the bytes after the length prefix.
std::string savedDocument(Vst::IComponent& component)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    EXPECT_EQ(component.getState(stream), kResultOk);
    const auto size = static_cast<size_t>(stream->getSize());
    // A stream shorter than the 4-byte prefix yields an empty document; a failed getState is
    // already reported by the EXPECT above.
    if (size < 4)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream->getData());
    // The prefix is little-endian, so bytes 0x10 0x02 0x00 0x00 give 0x210, a 528-byte document.
    // The cast on the top byte keeps the 24-bit shift in unsigned range.
    const uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // The prefix must count exactly the bytes that follow it.
    EXPECT_EQ(length + 4, size);
    return std::string(reinterpret_cast<const char*>(bytes) + 4, size - 4);
}

tresult restoreDocument(Vst::IComponent& component, const std::string& text)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    const auto length = static_cast<uint32_t>(text.size());
    // Writes the same little-endian prefix that savedDocument reads, lowest byte first.
    uint8_t prefix[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    stream->write(prefix, 4, nullptr);
    stream->write(const_cast<char*>(text.data()), static_cast<int32>(text.size()), nullptr);
    // Writing leaves the position at the end, so without this rewind setState would read nothing.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return component.setState(stream);
}

} // namespace

// Fresh documents are byte-identical on every platform: the kept file is made
// on Linux and read by the Windows modules under wine too.
// KORVALEST_REGENERATE_GOLDEN=1 rewrites it from this platform's modules.
TEST(SavedState, FreshDocumentOfEveryKindMatchesTheKeptOne)
{
    std::vector<std::string> lines;
    for (const ModuleExpectation& m : kModules) {
        auto module = LoadedModule::load(bundlePath(m.moduleName));
        PluginInstance instance(module->factory());
        ASSERT_EQ(instance.initialize(), kResultOk);
        // Each line is the module name, one space, then the document, so a document must hold no
        // newline for the line-based comparison to work.
        lines.push_back(std::string(m.moduleName) + " " + savedDocument(*instance.component));
        instance.terminate();
    }
    const char* regenerate = std::getenv("KORVALEST_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        std::ofstream file(KORVALEST_STATE_FILE, std::ios::trunc | std::ios::binary);
        for (const std::string& line : lines)
            file << line << '\n';
        ASSERT_TRUE(file.good());
        // Skips instead of comparing, since the file was just written from these same lines.
        GTEST_SKIP() << "rewrote " << KORVALEST_STATE_FILE;
    }
    std::ifstream file(KORVALEST_STATE_FILE, std::ios::binary);
    ASSERT_TRUE(file.is_open()) << KORVALEST_STATE_FILE;
    std::vector<std::string> expected;
    // Blank lines are ignored, so a trailing newline in the kept file adds no empty entry.
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            expected.push_back(line);
    EXPECT_EQ(lines, expected);
}

// A path beyond ASCII (a surrogate pair in UTF-16) survives a restore and the
// next save through the module; a document of another kind is refused.
TEST_P(Instance, RestoresANonAsciiPathAndRefusesAnotherKind)
{
    Vst::IComponent& component = *instance->component;
    const std::string fresh = savedDocument(component);
    // The path step rewrites the empty path field of the fresh document and runs for every kind
    // but 5.
    if (GetParam().kind != 5) {
        std::string withPath = fresh;
        const std::string empty = "\"path\":\"\"";
        withPath.replace(withPath.find(empty), empty.size(),
                         "\"path\":\"C:/Takes/J\xC3\xBCrgen/\xE6\xBC\xA2\xF0\x9F\x8E\xB5.wav\"");
        ASSERT_EQ(restoreDocument(component, withPath), kResultOk);
        // The saved document must come back byte for byte, non-ASCII path included.
        EXPECT_EQ(savedDocument(component), withPath);
    }
    std::string otherKind = fresh;
    // Replaces the key and its one-digit value, 8 characters in all. kind % 8 + 1 never equals the
    // kind for 1 to 8; for example, 3 becomes 4 and 8 becomes 1.
    otherKind.replace(otherKind.find("\"kind\":"), 8, "\"kind\":" + std::to_string(GetParam().kind % 8 + 1));
    EXPECT_EQ(restoreDocument(component, otherKind), kResultFalse);
}
