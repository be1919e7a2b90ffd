#include "Catalogue.h"

#include "Clock.h"

#include "Text.h"

#include <algorithm>
#include <ctime>
#include <numeric>
#include <stdexcept>

namespace velmor::service {

namespace {

// SplitMix64: fixed arithmetic, so a seed gives the same catalogue on every machine (the
// standard library's distributions do not promise that).
class Random {
  public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        // Only this running sum is kept as state; z is a copy that the next steps scramble, so the
        // mixing never feeds back into the sequence.
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to bound - 1. A zero bound gives 0 without taking a number from the
    // generator, and so avoids a remainder by zero.
    size_t below(size_t bound) { return bound ? static_cast<size_t>(next() % bound) : 0; }
    // Both ends are included: between(4, 12) asks below for 0 to 8 and adds 4. Needs low <= high.
    int between(int low, int high) {
        return low + static_cast<int>(below(static_cast<size_t>(high - low + 1)));
    }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

  private:
    uint64_t m_state;
};

// Names in both scripts. Adjectives agree with the nouns they are paired with.
const char *const kRuAdjectivesMasc[] = {"Северный", "Ночной", "Тихий",  "Последний",
                                         "Летний",   "Белый",  "Старый", "Далёкий",
                                         "Золотой",  "Зимний", "Первый", "Синий"};
// Only masculine singular nouns belong here, since any of them may follow any adjective of the
// list above, in song titles and in the listener's playlist names.
const char *const kRuNounsMasc[] = {"ветер", "город", "берег",   "поезд", "свет", "сон",
                                    "дождь", "вальс", "рассвет", "путь",  "маяк", "снег"};
const char *const kRuAdjectivesPlural[] = {"Ночные",   "Белые",   "Тихие",   "Северные", "Дикие",
                                           "Бумажные", "Золотые", "Далёкие", "Весенние", "Лунные"};
const char *const kRuNounsPlural[] = {"огни", "птицы", "крыши", "волны",  "звёзды",
                                      "тени", "реки",  "сны",   "паруса", "пилоты"};
const char *const kRuFirstNames[] = {"Алина", "Вера", "Ксения", "Дарья", "Полина",
                                     "Мирон", "Глеб", "Тимур",  "Лев",   "Егор"};
const char *const kRuSurnamesFem[] = {"Соколова", "Морозова", "Лебедева", "Орлова", "Зимина"};
const char *const kRuSurnamesMasc[] = {"Соколов", "Морозов", "Лебедев", "Орлов", "Зимин"};
const char *const kEnAdjectives[] = {"Silver", "Midnight", "Electric", "Quiet", "Golden", "Broken",
                                     "Neon",   "Distant",  "Wild",     "Paper", "Velvet", "Hollow"};
const char *const kEnNouns[] = {"Lanterns", "Harbor",  "Echoes",     "Rivers",
                                "Skyline",  "Gardens", "Signals",    "Horizon",
                                "Static",   "Tides",   "Satellites", "Orchards"};
const char *const kEnFirstNames[] = {"Mara",  "Jonah", "Elise", "Theo",
                                     "Nadia", "Oscar", "Ruby",  "Felix"};
const char *const kEnSurnames[] = {"Hart",   "Calloway", "Reyes", "Lindqvist",
                                   "Okafor", "Marsh",    "Sato"};
// A suffix with text brings its own leading space, because songTitle appends it directly to the
// noun.
const char *const kRuTrackSuffixes[] = {"",        "",           "",         " (акустика)",
                                        " (live)", " — часть 2", " (ремикс)"};
const char *const kEnTrackSuffixes[] = {"",        "",        "",        " (Acoustic)",
                                        " (Live)", " Pt. II", " (Remix)"};
const char *const kGenres[] = {"pop",  "rock", "indie",  "electronics",
                               "jazz", "folk", "rusrap", "classical"};
const char *const kRuPodcastTopics[] = {"Разговоры о музыке", "Истории песен", "Звук и наука",
                                        "Ночной эфир"};
const char *const kEnPodcastTopics[] = {"Liner Notes", "The Mixing Desk", "Studio Stories",
                                        "Deep Cuts"};

std::string artistName(Random &random, bool cyrillic) {
    if (cyrillic) {
        if (random.below(2)) {
            // The index is drawn by hand instead of with pick because the surname's form depends
            // on it: index 2 takes a feminine surname, index 5 a masculine one. Reordering the
            // first names breaks that agreement.
            size_t first = random.below(std::size(kRuFirstNames));
            // The first five first names are women's.
            const char *surname =
                first < 5 ? random.pick(kRuSurnamesFem) : random.pick(kRuSurnamesMasc);
            return std::string(kRuFirstNames[first]) + " " + surname;
        }
        return std::string(random.pick(kRuAdjectivesPlural)) + " " + random.pick(kRuNounsPlural);
    }
    if (random.below(2))
        return std::string(random.pick(kEnFirstNames)) + " " + random.pick(kEnSurnames);
    return std::string("The ") + random.pick(kEnAdjectives) + " " + random.pick(kEnNouns);
}

std::string songTitle(Random &random, bool cyrillic) {
    if (cyrillic)
        return std::string(random.pick(kRuAdjectivesMasc)) + " " + random.pick(kRuNounsMasc) +
               random.pick(kRuTrackSuffixes);
    return std::string(random.pick(kEnAdjectives)) + " " + random.pick(kEnNouns) +
           random.pick(kEnTrackSuffixes);
}

std::string isoDay(long long unix) {
    return utcText(unix, "%Y-%m-%d");
}

size_t gcd(size_t a, size_t b) {
    return std::gcd(a, b);
}

} // namespace

Catalogue::Catalogue(uint64_t seed, const CatalogueSize &size, const AudioPool &audio)
    : m_seed(seed) {
    if (size.tracks < 1 || audio.size() == 0)
        throw std::invalid_argument("a catalogue needs at least one track and one clip");
    Random random(seed);
    m_listenerUid = 700000000 + static_cast<int>(random.below(100000000));
    // A fixed reference time keeps dates stable for a seed.
    const long long epoch = 1700000000 + static_cast<long long>(random.below(20000000));

    auto addTrack = [&](const std::string &title, size_t album, size_t artist, bool isEpisode) {
        Track track;
        track.id = kFirstTrackId + static_cast<int>(m_tracks.size());
        track.title = title;
        track.foldedTitle = foldCase(title);
        track.album = album;
        track.artist = artist;
        track.clip = random.below(audio.size());
        track.durationMs = audio.clip(track.clip).durationMs;
        track.isEpisode = isEpisode;
        m_albums[album].tracks.push_back(m_tracks.size());
        m_tracks.push_back(std::move(track));
    };
    auto addArtist = [&](bool cyrillic) {
        Artist artist;
        artist.id = kFirstArtistId + static_cast<int>(m_artists.size());
        artist.name = artistName(random, cyrillic);
        artist.foldedName = foldCase(artist.name);
        m_artists.push_back(std::move(artist));
        return m_artists.size() - 1;
    };
    auto addAlbum = [&](const std::string &title, size_t artist, bool isPodcast) {
        Album album;
        album.id = kFirstAlbumId + static_cast<int>(m_albums.size());
        album.title = title;
        album.foldedTitle = foldCase(title);
        album.artist = artist;
        album.year = 1995 + static_cast<int>(random.below(30));
        album.genre = isPodcast ? "podcasts" : random.pick(kGenres);
        album.isPodcast = isPodcast;
        m_albums.push_back(std::move(album));
        return m_albums.size() - 1;
    };

    m_tracks.reserve(static_cast<size_t>(size.tracks + size.podcasts * size.episodesPerPodcast));
    while (static_cast<int>(m_tracks.size()) < size.tracks) {
        bool cyrillic = random.below(2) == 0;
        size_t artist = addArtist(cyrillic);
        int albumCount = random.between(1, 3);
        for (int a = 0; a < albumCount && static_cast<int>(m_tracks.size()) < size.tracks; ++a) {
            size_t album = addAlbum(songTitle(random, cyrillic), artist, false);
            int trackCount = random.between(4, 12);
            for (int t = 0; t < trackCount && static_cast<int>(m_tracks.size()) < size.tracks; ++t)
                addTrack(songTitle(random, cyrillic), album, artist, false);
        }
    }
    m_musicTrackCount = m_tracks.size();

    for (int p = 0; p < size.podcasts; ++p) {
        bool cyrillic = p % 2 == 0;
        size_t host = addArtist(cyrillic);
        std::string topic =
            cyrillic ? random.pick(kRuPodcastTopics) : random.pick(kEnPodcastTopics);
        size_t podcast = addAlbum(topic, host, true);
        for (int e = 0; e < size.episodesPerPodcast; ++e) {
            std::string title = (cyrillic ? "Выпуск " : "Episode ") + std::to_string(e + 1) + ": " +
                                songTitle(random, cyrillic);
            addTrack(title, podcast, host, true);
        }
    }

    // Distinct tracks (as many as there are): a list with repeats looks like a bug.
    auto randomMusicTracks = [&](size_t count) {
        count = std::min(count, m_musicTrackCount);
        std::vector<int> ids;
        while (ids.size() < count) {
            int id = m_tracks[random.below(m_musicTrackCount)].id;
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        return ids;
    };

    struct FeedKind {
        const char *type;
        const char *title;
        const char *description;
    };
    const FeedKind feedKinds[] = {
        {"playlistOfTheDay", "Плейлист дня", "Обновляется каждый день"},
        {"neverHeard", "Дежавю", "Музыка, которую вы ещё не слышали"},
        {"recentTracks", "Премьера", "Новинки ваших исполнителей"},
        {"missedLikes", "Тайник", "Забытые любимые треки"},
    };
    for (size_t i = 0; i < std::size(feedKinds); ++i) {
        PlaylistRecord playlist;
        playlist.uid = kSystemUid;
        playlist.kind = 100001 + static_cast<int>(i);
        playlist.title = feedKinds[i].title;
        playlist.description = feedKinds[i].description;
        playlist.ownerLogin = "velmor-music";
        playlist.ownerName = "Velmor Music";
        playlist.generatedType = feedKinds[i].type;
        playlist.createdUnix = playlist.modifiedUnix = epoch;
        playlist.trackIds = randomMusicTracks(std::min<size_t>(20, m_musicTrackCount));
        m_feedPlaylists.push_back(std::move(playlist));
    }
    for (int day = 0; day < 3; ++day)
        m_feedDays.emplace_back(isoDay(epoch - day * 86400LL),
                                randomMusicTracks(std::min<size_t>(5, m_musicTrackCount)));

    for (int i = 0; i < size.publicPlaylists; ++i) {
        bool cyrillic = i % 2 == 0;
        PlaylistRecord playlist;
        playlist.uid = 500000000 + static_cast<int>(random.below(100000000));
        playlist.kind = 1000 + i;
        playlist.title =
            cyrillic
                ? std::string(random.pick(kRuAdjectivesPlural)) + " " + random.pick(kRuNounsPlural)
                : std::string(random.pick(kEnAdjectives)) + " " + random.pick(kEnNouns) + " Mix";
        playlist.ownerLogin = "user" + std::to_string(playlist.uid);
        playlist.ownerName = cyrillic ? random.pick(kRuFirstNames) : random.pick(kEnFirstNames);
        playlist.createdUnix = playlist.modifiedUnix =
            epoch - static_cast<long long>(random.below(10000000));
        playlist.trackIds = randomMusicTracks(static_cast<size_t>(random.between(5, 25)));
        m_publicPlaylists.push_back(std::move(playlist));
    }

    for (int i = 0; i < size.playlists; ++i) {
        bool cyrillic = i % 2 == 0;
        PlaylistRecord playlist;
        playlist.uid = m_listenerUid;
        playlist.kind = 1001 + i;
        playlist.title = cyrillic ? std::string("Моё: ") + random.pick(kRuAdjectivesMasc) + " " +
                                        random.pick(kRuNounsMasc)
                                  : std::string("My ") + random.pick(kEnAdjectives) + " " +
                                        random.pick(kEnNouns);
        playlist.ownerLogin = "listener";
        playlist.ownerName = "Listener";
        playlist.createdUnix = playlist.modifiedUnix =
            epoch - static_cast<long long>(random.below(5000000));
        playlist.trackIds = randomMusicTracks(static_cast<size_t>(random.between(3, 15)));
        m_initialPlaylists.push_back(std::move(playlist));
    }

    m_initialLikes = randomMusicTracks(static_cast<size_t>(size.liked));

    addGaplessAlbum(audio);
}

// Last of all, and without drawing from the seed's numbers: whatever a seed makes stays as it
// was, and the album's ids come after every other one. Its tracks are music, found by search,
// but neither the radio nor the generated lists draw them (they draw from the seeded ones).
void Catalogue::addGaplessAlbum(const AudioPool &audio) {
    if (audio.gaplessPieceCount() == 0)
        return;
    static const char *const kMovements[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII"};
    Artist artist;
    artist.id = kFirstArtistId + static_cast<int>(m_artists.size());
    artist.name = "Непрерывный квартет";
    artist.foldedName = foldCase(artist.name);
    m_artists.push_back(std::move(artist));
    Album album;
    album.id = kFirstAlbumId + static_cast<int>(m_albums.size());
    album.title = "Без паузы";
    album.foldedTitle = foldCase(album.title);
    album.artist = m_artists.size() - 1;
    album.year = 2021;
    album.genre = "classical";
    m_albums.push_back(std::move(album));
    for (size_t piece = 0; piece < audio.gaplessPieceCount(); ++piece) {
        Track track;
        track.id = kFirstTrackId + static_cast<int>(m_tracks.size());
        track.title =
            std::string("Движение ") +
            (piece < std::size(kMovements) ? kMovements[piece] : std::to_string(piece + 1).c_str());
        track.foldedTitle = foldCase(track.title);
        track.album = m_albums.size() - 1;
        track.artist = m_artists.size() - 1;
        track.clip = audio.gaplessPiece(piece);
        track.durationMs = audio.clip(track.clip).durationMs;
        m_albums.back().tracks.push_back(m_tracks.size());
        m_tracks.push_back(std::move(track));
    }
}

// Undoes the id formula of addTrack: 10003 gives index 2, while 10000 gives -1 and so null. The
// subtraction is done in long long so that a very negative id can't overflow. Episodes are found
// too, and the pointer leads into the catalogue's own vector.
const Track *Catalogue::trackById(int id) const {
    long long index = static_cast<long long>(id) - kFirstTrackId;
    return index >= 0 && index < static_cast<long long>(m_tracks.size())
               ? &m_tracks[static_cast<size_t>(index)]
               : nullptr;
}

// Same scheme with the album base. Past 10000 tracks, track ids run into album ids, so a number
// identifies a record only together with its type.
const Album *Catalogue::albumById(int id) const {
    long long index = static_cast<long long>(id) - kFirstAlbumId;
    return index >= 0 && index < static_cast<long long>(m_albums.size())
               ? &m_albums[static_cast<size_t>(index)]
               : nullptr;
}

const Artist *Catalogue::artistById(int id) const {
    long long index = static_cast<long long>(id) - kFirstArtistId;
    return index >= 0 && index < static_cast<long long>(m_artists.size())
               ? &m_artists[static_cast<size_t>(index)]
               : nullptr;
}

// Both numbers must match, as a uid alone can own several playlists. Null also covers the
// listener's own playlists.
const PlaylistRecord *Catalogue::otherPlaylist(int uid, int kind) const {
    for (const auto *list : {&m_feedPlaylists, &m_publicPlaylists})
        for (const PlaylistRecord &playlist : *list)
            if (playlist.uid == uid && playlist.kind == kind)
                return &playlist;
    return nullptr;
}

std::vector<int> Catalogue::radioBatch(uint64_t call, size_t count) const {
    // Walks the music tracks in a fixed shuffled order (an affine permutation), a batch per
    // call, so consecutive batches never repeat a track until the whole catalogue has played.
    const size_t n = m_musicTrackCount;
    // A large stride scatters a batch over the catalogue instead of one album.
    const uint64_t mixed = (m_seed + 1) * 0x9e3779b97f4a7c15ULL;
    // Starts from a stride between 1 and n - 1; a catalogue of one track has only the stride 1.
    size_t stride = n > 1 ? 1 + static_cast<size_t>((mixed >> 11) % (n - 1)) : 1;
    // Only a stride that shares no factor with n visits each index once before repeating. For n =
    // 10 and a first stride of 4, the loop passes 4, 5 and 6 and stops at 7. It must end, because
    // it wraps round to 1, which always qualifies.
    while (gcd(stride, n) != 1)
        stride = stride + 1 < n ? stride + 1 : 1;
    const size_t offset = static_cast<size_t>((mixed >> 29) % n);
    std::vector<int> ids;
    // Nothing is remembered between calls: the batch number alone gives the place in the order, so
    // callers must pass consecutive numbers and the same count. With n = 10, stride 7, offset 3
    // and count 4, call 0 plays indices 3, 0, 7, 4 and call 1 plays 1, 8, 5, 2.
    for (size_t i = 0; i < count; ++i) {
        size_t position = static_cast<size_t>((call * count + i) % n);
        ids.push_back(m_tracks[(position * stride + offset) % n].id);
    }
    return ids;
}

SearchHits Catalogue::search(const std::string &query, size_t limit) const {
    SearchHits hits;
    const std::string needle = foldCase(query);
    // An empty needle would match every title and a single space nearly all of them, so a blank
    // query returns no hits and zero totals.
    if (needle.find_first_not_of(' ') == std::string::npos)
        return hits;
    // Counts each match but stores only the first limit of them, so the totals stay complete; a
    // limit of 0 yields totals alone.
    auto take = [limit](std::vector<size_t> &list, size_t &total, size_t index) {
        if (list.size() < limit)
            list.push_back(index);
        ++total;
    };
    // A match on the artist's name brings in all of that artist's tracks, whatever their titles.
    // Hits keep catalogue order, without ranking.
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        const Track &track = m_tracks[i];
        bool match = track.foldedTitle.find(needle) != std::string::npos ||
                     m_artists[track.artist].foldedName.find(needle) != std::string::npos;
        if (match)
            take(track.isEpisode ? hits.episodes : hits.tracks,
                 track.isEpisode ? hits.episodeTotal : hits.trackTotal, i);
    }
    for (size_t i = 0; i < m_albums.size(); ++i) {
        const Album &album = m_albums[i];
        bool match = album.foldedTitle.find(needle) != std::string::npos ||
                     m_artists[album.artist].foldedName.find(needle) != std::string::npos;
        if (match)
            take(album.isPodcast ? hits.podcasts : hits.albums,
                 album.isPodcast ? hits.podcastTotal : hits.albumTotal, i);
    }
    // Playlists match by title only, which is folded at each search because the record holds no
    // folded copy. The hits are pointers into this catalogue and must not outlive it.
    for (const auto *list : {&m_feedPlaylists, &m_publicPlaylists}) {
        for (const PlaylistRecord &playlist : *list) {
            if (foldCase(playlist.title).find(needle) == std::string::npos)
                continue;
            if (hits.playlists.size() < limit)
                hits.playlists.push_back(&playlist);
            ++hits.playlistTotal;
        }
    }
    return hits;
}

} // namespace velmor::service
