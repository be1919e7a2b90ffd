// Items built from 10,000 track records: items per second and memory per item, against building
// (and keeping) the records alone, in the same run.
#include "cVelmorMusic.h"
#include "model/Item.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cjson/cJSON.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace velmor;

namespace {

// Measures time and heap growth in two stages, first making records from parsed JSON, then items
// from those records. Both stages read the heap counter before and after, and everything made
// stays alive until the figures are printed, so each difference is what that stage keeps, its
// vector included.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

cJSON *trackJson(int i) {
    // Ids start at 100000, so all have six digits. Ten tracks in a row share an album: 0 to 9 get
    // album 0, 10 to 19 album 1.
    std::string id = std::to_string(100000 + i);
    std::string text = "{\"id\":\"" + id + "\",\"realId\":\"" + id + "\",\"title\":\"Трек " + id +
                       "\",\"type\":\"music\",\"durationMs\":215000,\"artists\":[{\"id\":1,"
                       "\"name\":\"Исполнитель\"},"
                       "{\"id\":2,\"name\":\"Guest\"}],\"albums\":[{\"id\":" +
                       std::to_string(i / 10) + ",\"title\":\"Альбом\",\"year\":2020}]}";
    return cJSON_Parse(text.c_str());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir profile;
    Profile::setDirectory(profile.path());
    const int count = 10000;
    std::vector<cJSON *> json;
    // Parsing happens before the clock starts, so the records' time leaves it out.
    for (int i = 0; i < count; ++i)
        json.push_back(trackJson(i));
    Item::create(); // the cache folders are made once, before the clock starts

    size_t heapBefore = heapInUse();
    auto start = std::chrono::steady_clock::now();
    std::vector<track_t *> records;
    for (cJSON *j : json)
        records.push_back(c_velmor_music_track_new_from_json(j));
    double recordsMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    size_t recordBytes = heapInUse() - heapBefore;

    // The new baseline already includes the records, so the items are charged only for what they
    // add.
    heapBefore = heapInUse();
    start = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Item>> items;
    for (track_t *record : records)
        items.push_back(Item::withTrack(record, QStringLiteral("token")));
    double itemsMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    size_t itemBytes = heapInUse() - heapBefore;

    std::printf("%d track records\n", count);
    // The rate scales milliseconds to seconds: 10,000 records in 20 ms would print 500,000 per
    // second.
    std::printf("records alone  %7.1f ms  %9.0f per second  %5zu bytes each\n", recordsMs,
                count / recordsMs * 1000, recordBytes / count);
    std::printf(
        "items          %7.1f ms  %9.0f per second  %5zu bytes each  (%.1fx the records' time)\n",
        itemsMs, count / itemsMs * 1000, itemBytes / count, itemsMs / recordsMs);
    for (track_t *record : records)
        c_velmor_music_track_free(record);
    for (cJSON *j : json)
        cJSON_Delete(j);
    return 0;
}
