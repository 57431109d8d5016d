/* The game's records: wins per player and stage, kept in the "QUELMARSAVE" save folder. */
#include "game.h"

enum { kMountCreate = 2 };

static const char kRecordsPath[] = "/savedata0/records.dat";
static bool mounted;

static bool mount_save(void) {
  if (mounted) return true;
  ps_sceSaveDataInitialize3(0);
  struct ps_save_mount request = {{0}, "QUELMARSAVE", {0}, kMountCreate, 0};
  struct ps_save_mount_result result = {{0}};
  mounted = ps_sceSaveDataMount2(&request, &result) == 0;
  return mounted;
}

/* A missing or short file leaves the records at zero: a first run has none. */
void game_records_load(struct game_records* records) {
  *records = (struct game_records){0};
  if (!mount_save()) return;
  ps_FILE* file = ps_fopen(kRecordsPath, "rb");
  if (!file) return;
  struct game_records read;
  if (ps_fread(&read, 1, sizeof read, file) == sizeof read) *records = read;
  ps_fclose(file);
}

void game_records_save(const struct game_records* records) {
  if (!mount_save()) return;
  ps_FILE* file = ps_fopen(kRecordsPath, "wb");
  if (!file) {
    ps_printf("DEMO game records-save failed frame=%llu\n", (unsigned long long)game_frame());
    return;
  }
  ps_fwrite(records, 1, sizeof *records, file);
  ps_fclose(file);
}
