// Loading 5,000 generated entity files the way the loading screen does
// (one file per step through the file system, building, linking, the
// scripts' moment lookups), against reading the same files and parsing them
// with expat and empty handlers. The target: loading within three times the
// bare parse. The folder scan that finds the files is measured apart.
//
// The files resemble game data: a mesh description with levels of detail,
// materials, spots and surfaces; two to five states with animations,
// moments and their own spots; every fourth entity inherits from one of
// twenty base entities.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "benchWorld.h"

namespace {

constexpr int kEntityCount = 5000;
constexpr int kBaseCount = 20;

const char* const kStates[] = {"idle", "walk", "run", "attack", "die", "work", "carry", "build", "sleep", "eat"};
const char* const kSpots[] = {"head", "hand", "back", "flag", "smoke", "door", "torch", "weapon"};

std::string EntityXml(int i)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<entity path=\"Meshes/Set" +
                      std::to_string(i % 37) + "\">\n";
    if (i % 4 == 0)
        xml += "\t<inherit entity=\"Base" + std::to_string(i % kBaseCount) + "\" mesh_ref=\"body\"/>\n";
    xml += "\t<mesh_description id=\"body\">\n\t\t<mesh file=\"e" + std::to_string(i) + ".msh\"/>\n"
           "\t\t<material id=\"skin\" file=\"e" + std::to_string(i) + ".mtl.xml\"/>\n"
           "\t\t<lod idx=\"1\" distance=\"3000\"><mesh file=\"e" + std::to_string(i) + "_1.msh\"/></lod>\n"
           "\t\t<lod idx=\"2\" distance=\"6000\"><mesh file=\"e" + std::to_string(i) + "_2.msh\"/></lod>\n"
           "\t\t<bsphere value=\"0,0,120,150\"/>\n";
    for (int s = 0; s < 3; ++s)
        xml += "\t\t<attach name=\"" + std::string(kSpots[(i + s) % 8]) + "\" spot_pos=\"" + std::to_string(s * 10) +
               ",0,100\" spot_rot=\"0,0,1,90\"/>\n";
    xml += "\t\t<surf type=\"selection\" points=\"-60,-60;60,-60;0,80\"/>\n"
           "\t\t<surf type=\"blockpass\" name=\"1\" points=\"-50,-50;50,-50;50,50\"/>\n"
           "\t\t<surf type=\"blockpass\" name=\"1\" points=\"-50,-50;50,50;-50,50\"/>\n"
           "\t\t<collision_sphere value=\"0,0,90,50\"/>\n\t</mesh_description>\n";
    const int nStates = 2 + i % 4;
    for (int s = 0; s < nStates; ++s) {
        const char* szState = kStates[(i + s * 3) % 10];
        xml += "\t<state id=\"" + std::string(szState) + "\">\n\t\t<mesh_ref ref=\"body\"/>\n"
               "\t\t<anim file=\"Animations/" + szState + ".anm\" duration=\"" + std::to_string(800 + s * 100) +
               "\" looping=\"1\"/>\n\t\t<moment id=\"a\" time=\"400\"/>\n\t\t<moment id=\"step\" time=\"600\"/>\n";
        if (s == 1)
            xml += "\t\t<attach name=\"extra\" spot_pos=\"5,5,5\"/>\n";
        xml += "\t\t<step length=\"100\" vector=\"0,100,0\"/>\n\t</state>\n";
    }
    return xml + "</entity>\n";
}

// The generated tree, the file system over it and a script state (the
// loader asks the scripts for moments), made once.
struct Data {
    Data()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "entity-bench-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        for (int i = 0; i < kBaseCount; ++i)
            Write("Ents/Base/Base" + std::to_string(i) + ".ent.xml", EntityXml(i * 4 + 1));
        for (int i = 0; i < kEntityCount - kBaseCount; ++i) {
            Write("Ents/Set" + std::to_string(i / 100) + "/E" + std::to_string(i) + ".ent.xml", EntityXml(i));
            // The meshes and materials the files name, in their resource
            // folders, as shipped game data has them.
            const std::string folder = "Meshes/Set" + std::to_string(i % 37) + "/e" + std::to_string(i);
            Write(folder + ".msh", "", false);
            Write(folder + ".mtl.xml", "", false);
        }
        for (const char* szState : kStates)
            Write(std::string("Animations/") + szState + ".anm", "", false);
        bench::MountFolder(m_Root, true);
    }
    ~Data()
    {
        ZOK::CloseLuaState();
        ZUB::FS::Shutdown();
        std::filesystem::remove_all(m_Root);
    }
    void Write(const std::string& path, const std::string& text, bool bEntity = true)
    {
        const std::filesystem::path full = m_Root + "/" + path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full) << text;
        if (bEntity)
            m_Files.push_back(full.string());
    }

    std::string m_Root;
    std::vector<std::string> m_Files;
};

Data& GetData()
{
    static Data s_Data;
    return s_Data;
}

// Finding the files, which the game does once at its set-up.
void BM_ScanEntityFolders(benchmark::State& state)
{
    GetData();
    for (auto _ : state) {
        ZOK::EntityList list;
        ZOK::EntityManager::ScanFolder(list, "Ents");
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_ScanEntityFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loading steps: every file loaded, then linked.
void BM_LoadAndLinkEntities(benchmark::State& state)
{
    GetData();
    ZOK::EntityList list;
    ZOK::EntityManager::ScanFolder(list, "Ents");
    for (auto _ : state) {
        ZUB::IProgressiveLoad* pLoad = ZOK::EntityManager::Init(list);
        pLoad->Init();
        while (!pLoad->IsDone())
            pLoad->Step();
        pLoad->Done();
        benchmark::DoNotOptimize(ZOK::GetEntityCount());
        state.PauseTiming();
        ZOK::EntityManager::Done();
        state.ResumeTiming();
    }
    state.counters["files/s"] = benchmark::Counter(kEntityCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadAndLinkEntities)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ExpatEmptyHandlers(benchmark::State& state)
{
    const std::vector<std::string>& files = GetData().m_Files;
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& path : files) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const off_t nSize = ::lseek(fd, 0, SEEK_END);
            buffer.resize(static_cast<size_t>(nSize));
            ::pread(fd, buffer.data(), buffer.size(), 0);
            ::close(fd);
            XML_Parser parser = XML_ParserCreate(nullptr);
            XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
            benchmark::DoNotOptimize(XML_Parse(parser, buffer.data(), static_cast<int>(buffer.size()), 1));
            XML_ParserFree(parser);
        }
    }
    state.counters["files/s"] = benchmark::Counter(kEntityCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
