/*
 * Holds the journey's fixed data and the lookup from a level id to its name. In a level row the
 * first number is a position in kMapPlaces, counted from 0, and the second is 1 on the road and 0
 * off it. Only the fourth game's rows end in a second id, and it is what tells its two Ashen Gate
 * rows apart, since their first ids are equal. The tables have declared sizes: a surplus row fails
 * to compile, but a missing one silently leaves a default row at the end, so rows and counts must
 * change together.
 */
#include "front/journey_tables.h"

// Level ids are the ports' own deed ids: "region_" and a place word for the second game, "level_"
// and words for the third and fourth, "area_" and words for the first. The fourth game's port names
// its second Ashen Gate with the id of the first, so both rows complete together in its file.
const JourneyLevel kJourneyLevels[kJourneyLevelCount] = {
    // The second game: seven regions, all on the road.
    {"belmark", "region_brennock", "Brennock", 0, 1,
     "A fishing town at the edge of the western sea, where the road begins with a knock at the door at night "
     "and a lantern left burning in the window.",
     nullptr},
    {"belmark", "region_harrowdale", "Harrowdale", 1, 1,
     "Farms burned in a single night. The survivors point east and say the riders wore no colours at all.", nullptr},
    {"belmark", "region_skellan", "The Skellan Fells", 2, 1,
     "Bare hills of slate and wind, where the old cairns mark the graves of those who crossed in winter.", nullptr},
    {"belmark", "region_oldmere", "Oldmere", 3, 1,
     "A drowned city whose towers still stand above the water. Its bells ring when no hand pulls them.", nullptr},
    {"belmark", "region_greyreach", "The Greyreach", 4, 1,
     "The long northern valley, grey with fog from dawn to dusk. Here the riders were finally seen for what they "
     "are.",
     nullptr},
    {"belmark", "region_duskhall", "Duskhall", 5, 1,
     "The river fortress that guards the fords. Its lords kept faith when the kingdom around them did not.", nullptr},
    {"belmark", "region_marrowford", "Marrowford", 6, 1,
     "The last crossing before the wild country. The river ran red for a day, and then it ran clear again.", nullptr},

    // The third game: a prologue and three levels that retell the second game's story, off the road.
    {"saldris", "level_ember_prologue", "Prologue: Embers", 17, 0,
     "Long before the war, a fire was lit at the bottom of the world. This is how it was first seen.", nullptr},
    {"saldris", "level_fall_of_oldmere", "The Fall of Oldmere", 3, 0,
     "The night the water rose over Oldmere, told by one who watched it from the bell tower.", nullptr},
    {"saldris", "level_duskhall_road", "The Duskhall Road", 5, 0,
     "The refugees' road to the river fortress, walked again years later by a soldier who remembers it.", nullptr},
    {"saldris", "level_siege_of_duskhall", "The Siege of Duskhall", 5, 0,
     "Forty days behind the walls of Duskhall. The songs leave out the hunger; the soldiers never did.", nullptr},
    // The third game's own story, on the road.
    {"saldris", "level_ravensmoor", "Ravensmoor", 7, 1,
     "A moor of black birds and standing stones, east of the river. The birds follow whoever carries the lantern.",
     nullptr},
    {"saldris", "level_hollin_wood", "Hollin Wood", 8, 1,
     "A wood of holly and thorn where the paths move between one visit and the next.", nullptr},
    {"saldris", "level_sarvant_crossing", "The Sarvant Crossing", 9, 1,
     "The ferries of Sarvant carried an army across in a single night, and most of it came back.", nullptr},
    {"saldris", "level_brackwold_deeps", "The Brackwold Deeps", 9, 1,
     "Mines under the Brackwold, dug deeper than any map. Something down there dug back.", nullptr},
    {"saldris", "level_vellmoor_bridge", "Vellmoor Bridge", 10, 1,
     "One bridge, one afternoon, and a company that would not give it up.", nullptr},
    {"saldris", "level_tarrow_outer_wall", "The Outer Wall", 11, 1,
     "The first of Tarrow's three walls, taken at dawn under a sky full of ash.", nullptr},
    {"saldris", "level_tarrow_courtyard", "The Courtyard", 11, 1,
     "Between the walls of Tarrow lies a courtyard of statues. Not all of them were always stone.", nullptr},
    {"saldris", "level_tarrow_throne", "The Throne of Tarrow", 11, 1,
     "The hall at the heart of Tarrow Keep, and the empty throne that someone still defends.", nullptr},

    // The fourth game, on the road to its end at the Ember Rift.
    {"quennet", "level_tarrow_keep", "Tarrow Keep", 11, 1,
     "Tarrow Keep again, years on: a ruin that a new lord has made into a fortress.", "level_hadrics_hold"},
    {"quennet", "level_road_to_vellmoor", "Road to Vellmoor", 10, 1,
     "The old road west, watched from every hill. The heroes took it anyway.", "level_road_to_corvath"},
    {"quennet", "level_tarnhollow", "Escape from Tarnhollow", 13, 1,
     "A town in the marsh that opened its gates to the enemy, and the long night of getting out of it.",
     "level_vellan"},
    {"quennet", "level_gloamway", "The Gloamway", 12, 1,
     "A sunken road through the twilight forest, where the trees lean in to listen.", "level_hollow_roads"},
    {"quennet", "level_gloam_lord", "The Gloam Lord", 12, 1,
     "The master of the twilight forest, who had waited a very long time for visitors.", "level_hollow_king"},
    {"quennet", "level_ashen_gate", "The Ashen Gate", 14, 1,
     "The great gate of Caer Ostrey, burned black and still standing.", "level_ashen_gate"},
    {"quennet", "level_top_of_the_wall", "Top of the Wall", 14, 1,
     "The wall-walk of Caer Ostrey, fought for one tower at a time.", "level_top_of_the_wall"},
    {"quennet", "level_barbican", "The Barbican", 14, 1,
     "The last defence of Caer Ostrey's gate, and the heaviest fighting of the siege.", "level_barbican"},
    {"quennet", "level_quillmoor_fields", "Quillmoor Fields", 14, 1,
     "The fields below Caer Ostrey, where two armies met while the city watched from its walls.",
     "level_amberfield"},
    {"quennet", "level_spinners_lair", "Spinner's Lair", 15, 1,
     "Caves in the Korrath hills, strung with webs as thick as rope.", "level_vrennas_lair"},
    {"quennet", "level_korrath_pass", "Korrath Pass", 15, 1,
     "The high pass over the Korrath mountains, held by the enemy's last army in the north.", "level_carnstair"},
    {"quennet", "level_ashen_gate", "The Ashen Gate", 16, 1,
     "A second gate of ash on the Cinder March, built by the enemy in mockery of the first.", "level_iron_gate"},
    {"quennet", "level_ember_rift", "The Ember Rift", 17, 1,
     "The crack at the bottom of the world where the fire was first lit. The road ends here.", "level_ember_rift"},

    // The first game: nine areas, off the road.
    {"olvorn", "area_tessary", "Tessary", 18, 0,
     "A quiet valley town in the hills, where the first game's tale begins with a stranger at the inn.", nullptr},
    {"olvorn", "area_western_duskhall", "Western Duskhall", 5, 0,
     "The western half of Duskhall, before the fortress had walls: a market town on the river.", nullptr},
    {"olvorn", "area_eastern_duskhall", "Eastern Duskhall", 5, 0,
     "Across the fords from the market lies the old town, and the first stones of the fortress.", nullptr},
    {"olvorn", "area_brackwold_gullies", "Brackwold Gullies", 9, 0,
     "Dry ravines that cut through the Brackwold, ideal for an ambush and for little else.", nullptr},
    {"olvorn", "area_plains_of_sarvant", "Plains of Sarvant", 9, 0,
     "Open grassland as far as the eye can see, and nowhere at all to hide.", nullptr},
    {"olvorn", "area_tarrow_keep", "Tarrow Keep", 11, 0,
     "Tarrow Keep in its youth, when it was new and the lord who built it still lived.", nullptr},
    {"olvorn", "area_tarnhollow", "Tarnhollow", 13, 0,
     "Tarnhollow before the marsh took it: a town of bridges and lamplight.", nullptr},
    {"olvorn", "area_caer_ostrey", "Caer Ostrey", 14, 0,
     "The city on the hill, whose gates had not yet been burned.", nullptr},
    {"olvorn", "area_quillmoor_fields", "Quillmoor Fields", 14, 0,
     "Harvest on the Quillmoor, in the last summer before the war.", nullptr},
};

// The level rows refer to these places by position, and so does a quest's place, so a new place
// belongs at the end; inserting or moving one would send levels to the wrong spot. Several levels
// may share a place: row 3, Oldmere, serves both "region_oldmere" and "level_fall_of_oldmere". The
// two fractions run from 0 to 1 across and down the map, like the u and v the parchment is painted
// with. Names that need an article carry it in lower case, so they read properly in the middle of
// a sentence.
const MapPlace kMapPlaces[kMapPlaceCount] = {
    {"Brennock", 0.1f, 0.24f, 0},
    {"Harrowdale", 0.165f, 0.3f, 0},
    {"the Skellan Fells", 0.215f, 0.21f, 1},
    {"Oldmere", 0.28f, 0.2f, 1},
    {"the Greyreach", 0.42f, 0.17f, 1},
    {"Duskhall", 0.45f, 0.42f, 0},
    {"Marrowford", 0.53f, 0.42f, 1},
    {"Ravensmoor", 0.665f, 0.6f, 1},
    {"Hollin Wood", 0.5f, 0.53f, 0},
    {"Sarvant", 0.53f, 0.68f, 0},
    {"Vellmoor", 0.39f, 0.6f, 1},
    {"Tarrow Keep", 0.35f, 0.735f, 0},
    {"the Gloamway", 0.46f, 0.76f, 0},
    {"Tarnhollow", 0.75f, 0.79f, 1},
    {"Caer Ostrey", 0.705f, 0.83f, 0},
    {"Korrath", 0.835f, 0.8f, 1},
    {"the Cinder March", 0.8f, 0.58f, 1},
    {"the Ember Rift", 0.91f, 0.72f, 0},
    {"Tessary", 0.395f, 0.33f, 0},
};

// Unlike the places, these names are not what the level rows point at: a level's number is always
// a position in kMapPlaces. A region can therefore be moved within this table without touching any
// level. Its position is given in the same fractions of the map as a place's.
const MapRegion kMapRegions[kMapRegionCount] = {
    {"Northmarch", 0.32f, 0.1f, 26},  {"Brenmoor", 0.19f, 0.4f, 30},   {"Harrow", 0.2f, 0.56f, 20},
    {"Duncairn", 0.3f, 0.65f, 18},    {"Velmark", 0.47f, 0.66f, 34},   {"Southreach", 0.56f, 0.9f, 30},
    {"Ashfen", 0.79f, 0.68f, 14},     {"Emberlands", 0.93f, 0.86f, 26}, {"Greywood", 0.7f, 0.1f, 18},
    {"Oskwold", 0.86f, 0.3f, 20},     {"Tarn", 0.86f, 0.46f, 13},      {"Western Sea", 0.07f, 0.74f, 14},
};

// The first text is the id that slot lists are made of, joined by commas, so an id must contain no
// comma, and a changed id no longer matches a list saved under the old one. The third text only
// tells the player where ranks come from: editing "a rank for every 3" changes the wording and not
// the rule. Virtues are also passed around by number, and slot lists are built in virtue order, so
// do not reorder the rows without checking those uses.
const Virtue kVirtues[kVirtueCount] = {
    {"valour", "Valour", "the kill deeds and Fate's deeds", 7, 2.0f, 0.5f},
    {"fortitude", "Fortitude", "levels completed (a rank for every 3)", 10, 0.0f, 2.0f},
    {"determination", "Determination", "the great deeds: a whole story, every hero, the secret mission", 5, 1.0f,
     1.0f},
    {"zeal", "Zeal", "the heroes of Quennet", 10, 1.5f, 0.0f},
    {"fidelity", "Fidelity", "co-op and quests (a rank for every 3 quests)", 10, 0.5f, 1.0f},
};

// The thresholds rise from row to row. Keep them so: a walk down the table that keeps the last
// threshold reached then gives "Pathwarden" for a count of 30, and no title for a count below 10.
const QuestTitle kQuestTitles[kQuestTitleCount] = {
    {10, "Wayfarer"},
    {25, "Pathwarden"},
    {50, "Bearer of the Lanthorn"},
};

// Pairs two ids for one hero. They agree for some heroes, such as "hero_orrick", and differ for
// others, such as "hero_ithrel" with "hero_thessar", so neither can be worked out from the other
// and both have to be written out.
const HeroDeed kHeroDeeds[kHeroDeedCount] = {
    {"hero_vaskel", "hero_vaskel"}, {"hero_ithrel", "hero_thessar"}, {"hero_hadrek", "hero_korrin"},
    {"hero_orrick", "hero_orrick"}, {"hero_tobin", "hero_pellam"},   {"hero_wendel", "hero_caspel"},
    {"hero_rolo", "hero_mabry"},    {"hero_cobb", "hero_hollis"},    {"hero_dathen", "hero_dathen"},
};

// Names for ids that have no row in kJourneyLevels, and so no place on the map, no road flag and
// no description. LevelNameForId looks here only after the level rows, so an id listed in both
// would take its name from there.
const FixedLevelName kFixedLevelNames[2] = {
    {"secret_mission", "The Secret Mission"},
    {"river_crossing_east", "The Eastern Fords"},
};

// Compares whole ids, case included, and returns the first match. "level_ashen_gate" stands in two
// rows, but both carry the same name, so the order does not matter there. The second ids of the
// fourth game are not searched: "level_iron_gate" comes back unchanged, as does every unknown id,
// so the caller still has something to show. Names cannot be turned back into ids, because "Tarrow
// Keep" and "Quillmoor Fields" each belong to two games.
std::string LevelNameForId(const std::string& id) {
  for (const JourneyLevel& level : kJourneyLevels) {
    if (id == level.levelId) return level.name;
  }
  for (const FixedLevelName& fixed : kFixedLevelNames) {
    if (id == fixed.levelId) return fixed.name;
  }
  return id;
}
