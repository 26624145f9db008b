#include "vesk/database/catalog_schema.h"

namespace vesk::catalog_schema {

const std::string_view v1 = R"sql(
CREATE TABLE library_meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);

-- One row per person-visible change: the library's revision is the latest seq.
CREATE TABLE library_op (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  op_id TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  summary TEXT NOT NULL,
  at DATETIME NOT NULL
);

-- An imported file, kept byte for byte at originals/<sha256>.
CREATE TABLE original (
  sha256 TEXT PRIMARY KEY NOT NULL,
  size INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  format TEXT NOT NULL,
  imported_at DATETIME NOT NULL,
  verified_at DATETIME,
  missing_at DATETIME
);

CREATE TABLE book (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  authors TEXT NOT NULL DEFAULT '',
  sort_title TEXT NOT NULL DEFAULT '',
  sort_author TEXT NOT NULL DEFAULT '',
  series TEXT NOT NULL DEFAULT '',
  series_number REAL,
  language TEXT NOT NULL DEFAULT '',
  reading_status TEXT NOT NULL DEFAULT 'unread',
  reading_status_at DATETIME,
  added_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  trashed_at DATETIME,
  removed_at DATETIME,
  current_source TEXT NOT NULL REFERENCES original(sha256),
  -- Why it can't be prepared (a refusal or a failure), in the reader's words.
  problem_code TEXT,
  problem_message TEXT,
  -- The person's own edits win over what the compiler read (title, authors, series…).
  overrides TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX book_trashed ON book(trashed_at);

-- Every source a book has had; a source belongs to exactly one book ("Already here").
CREATE TABLE book_source (
  source_sha256 TEXT PRIMARY KEY NOT NULL REFERENCES original(sha256),
  book_id TEXT NOT NULL REFERENCES book(id),
  -- The reader's id for it: the first 16 hex digits of the source's SHA-256.
  device_book_id TEXT NOT NULL,
  added_at DATETIME NOT NULL
);
CREATE INDEX book_source_book ON book_source(book_id);
CREATE INDEX book_source_device ON book_source(device_book_id);

CREATE TABLE source_transition (
  id TEXT PRIMARY KEY NOT NULL,
  book_id TEXT NOT NULL REFERENCES book(id),
  from_sha256 TEXT NOT NULL,
  to_sha256 TEXT NOT NULL,
  at DATETIME NOT NULL,
  review TEXT NOT NULL DEFAULT '{}',
  reversed_at DATETIME
);

CREATE TABLE edition (
  id TEXT PRIMARY KEY NOT NULL,
  source_sha256 TEXT NOT NULL REFERENCES original(sha256),
  preparation_key TEXT NOT NULL,
  profile_id TEXT NOT NULL,
  geometry INTEGER NOT NULL,
  options TEXT NOT NULL,
  font_set INTEGER NOT NULL,
  compiler TEXT NOT NULL,
  pack_sha256 TEXT NOT NULL,
  pack_size INTEGER NOT NULL,
  report TEXT NOT NULL,
  missing_glyphs TEXT NOT NULL DEFAULT '',
  prepared_at DATETIME NOT NULL,
  UNIQUE(source_sha256, preparation_key)
);
CREATE INDEX edition_pack ON edition(pack_sha256);

CREATE TABLE collection (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  sort_index INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  removed_at DATETIME
);

CREATE TABLE collection_member (
  collection_id TEXT NOT NULL REFERENCES collection(id),
  book_id TEXT NOT NULL REFERENCES book(id),
  added_at DATETIME NOT NULL,
  removed_at DATETIME,
  PRIMARY KEY (collection_id, book_id)
);

CREATE TABLE reader (
  id TEXT PRIMARY KEY NOT NULL,
  -- From HELLO: 8 bytes as 16 hex digits.
  device_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  profile_id TEXT NOT NULL,
  firmware TEXT NOT NULL DEFAULT '',
  font_set INTEGER NOT NULL DEFAULT 0,
  capabilities TEXT NOT NULL DEFAULT '{}',
  first_seen DATETIME NOT NULL,
  last_seen DATETIME NOT NULL,
  removed_at DATETIME
);

-- What a reader held when it was last read: its catalog at one generation.
CREATE TABLE catalog_observation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reader_id TEXT NOT NULL REFERENCES reader(id),
  generation INTEGER NOT NULL,
  free_bytes INTEGER NOT NULL,
  total_bytes INTEGER NOT NULL,
  observed_at DATETIME NOT NULL
);
CREATE INDEX catalog_observation_reader ON catalog_observation(reader_id, id);

CREATE TABLE catalog_entry (
  observation_id INTEGER NOT NULL REFERENCES catalog_observation(id) ON DELETE CASCADE,
  device_book_id TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  pack_sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  committed BOOLEAN NOT NULL,
  present BOOLEAN NOT NULL,
  hand_copy BOOLEAN NOT NULL,
  unreadable BOOLEAN NOT NULL,
  PRIMARY KEY (observation_id, device_book_id)
);

-- The person's explicit choice per reader; a removal is bound to the copy they saw.
CREATE TABLE reader_selection (
  reader_id TEXT NOT NULL REFERENCES reader(id),
  book_id TEXT NOT NULL REFERENCES book(id),
  intent TEXT NOT NULL CHECK (intent IN ('include', 'remove')),
  set_at DATETIME NOT NULL,
  bound_generation INTEGER,
  bound_pack_sha256 TEXT,
  PRIMARY KEY (reader_id, book_id)
);

CREATE TABLE transfer_job (
  op_id TEXT PRIMARY KEY NOT NULL,
  reader_id TEXT NOT NULL REFERENCES reader(id),
  baseline_generation INTEGER NOT NULL,
  target_generation INTEGER,
  status TEXT NOT NULL,
  phase TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  reviewed_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  error TEXT,
  observed TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX transfer_job_reader ON transfer_job(reader_id, updated_at);

CREATE TABLE transfer_item (
  op_id TEXT NOT NULL REFERENCES transfer_job(op_id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  book_id TEXT,
  device_book_id TEXT NOT NULL,
  pack_sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  title TEXT NOT NULL,
  acked_bytes INTEGER NOT NULL DEFAULT 0,
  why TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (op_id, device_book_id)
);

CREATE TABLE reader_stream (
  reader_id TEXT NOT NULL REFERENCES reader(id),
  epoch INTEGER NOT NULL,
  retired BOOLEAN NOT NULL DEFAULT 0,
  PRIMARY KEY (reader_id, epoch)
);

CREATE TABLE reader_cursor (
  reader_id TEXT PRIMARY KEY NOT NULL REFERENCES reader(id),
  epoch INTEGER NOT NULL,
  offset INTEGER NOT NULL,
  snapshot_generation INTEGER
);

CREATE TABLE reader_event (
  reader_id TEXT NOT NULL REFERENCES reader(id),
  event_key TEXT NOT NULL,
  epoch INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  type TEXT NOT NULL,
  device_book_id TEXT NOT NULL DEFAULT '',
  payload TEXT NOT NULL,
  received_at DATETIME NOT NULL,
  PRIMARY KEY (reader_id, event_key)
);

CREATE TABLE reader_position (
  id TEXT PRIMARY KEY NOT NULL,
  reader_id TEXT NOT NULL REFERENCES reader(id),
  device_book_id TEXT NOT NULL,
  source_sha256 TEXT,
  epoch INTEGER NOT NULL DEFAULT 0,
  generation INTEGER NOT NULL DEFAULT 0,
  anchor TEXT NOT NULL,
  size_step INTEGER,
  progress INTEGER NOT NULL,
  place TEXT NOT NULL DEFAULT '',
  quote TEXT NOT NULL DEFAULT '',
  bookmarks TEXT NOT NULL DEFAULT '[]',
  observed_at DATETIME NOT NULL,
  is_current BOOLEAN NOT NULL
);
CREATE UNIQUE INDEX reader_position_current ON reader_position(reader_id, device_book_id) WHERE is_current;

CREATE TABLE place_application (
  op_id TEXT PRIMARY KEY NOT NULL,
  reader_id TEXT NOT NULL REFERENCES reader(id),
  device_book_id TEXT NOT NULL,
  from_position_id TEXT,
  anchor TEXT NOT NULL,
  size_step INTEGER,
  status TEXT NOT NULL,
  baseline TEXT NOT NULL DEFAULT '{}',
  updated_at DATETIME NOT NULL
);

CREATE TABLE place_decision (
  book_id TEXT PRIMARY KEY NOT NULL REFERENCES book(id),
  decision TEXT NOT NULL,
  at DATETIME NOT NULL
);

CREATE TABLE saved_item (
  id TEXT PRIMARY KEY NOT NULL,
  -- A reader event's key, or mac:<uuid> for one made here: received twice, kept once.
  origin_key TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  book_id TEXT REFERENCES book(id),
  source_sha256 TEXT,
  start_anchor TEXT,
  end_anchor TEXT,
  quote TEXT NOT NULL DEFAULT '',
  prefix TEXT NOT NULL DEFAULT '',
  suffix TEXT NOT NULL DEFAULT '',
  place TEXT NOT NULL DEFAULT '',
  reader_id TEXT REFERENCES reader(id),
  saved_at DATETIME NOT NULL,
  collected_at DATETIME NOT NULL,
  removed_at DATETIME,
  location TEXT NOT NULL DEFAULT 'exact'
);
CREATE INDEX saved_item_book ON saved_item(book_id);

-- Notes keep every version; more than one head is a conflict, kept until chosen.
CREATE TABLE note_revision (
  id TEXT PRIMARY KEY NOT NULL,
  saved_item_id TEXT NOT NULL REFERENCES saved_item(id),
  parent_id TEXT,
  text TEXT NOT NULL,
  replica_id TEXT NOT NULL,
  origin TEXT NOT NULL DEFAULT '',
  at DATETIME NOT NULL,
  superseded BOOLEAN NOT NULL DEFAULT 0
);
CREATE INDEX note_revision_item ON note_revision(saved_item_id, at);

-- Appearance, most specific first: a book on one reader, the reader, the book, the model.
CREATE TABLE appearance (
  scope TEXT NOT NULL CHECK (scope IN ('book-reader', 'reader', 'book', 'profile')),
  subject TEXT NOT NULL,
  size INTEGER,
  margins TEXT,
  footer TEXT,
  updated_at DATETIME NOT NULL,
  PRIMARY KEY (scope, subject)
);

-- Background work that survives quitting: imports, preparation, backups, installs.
CREATE TABLE job (
  id TEXT PRIMARY KEY NOT NULL,
  kind TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('queued', 'running', 'failed', 'complete', 'canceled')),
  priority INTEGER NOT NULL DEFAULT 0,
  book_id TEXT,
  reader_id TEXT,
  dedupe_key TEXT,
  params TEXT NOT NULL DEFAULT '{}',
  title TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  attempts INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  finished_at DATETIME
);
CREATE INDEX job_state ON job(state, priority, created_at);
CREATE UNIQUE INDEX job_active ON job(dedupe_key) WHERE state IN ('queued', 'running') AND dedupe_key IS NOT NULL;

CREATE TABLE firmware_backup (
  id TEXT PRIMARY KEY NOT NULL,
  reader_id TEXT REFERENCES reader(id),
  chip TEXT NOT NULL,
  mac TEXT NOT NULL,
  model_guess TEXT NOT NULL DEFAULT '',
  flash_size INTEGER NOT NULL,
  coverage TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  captured_at DATETIME NOT NULL,
  verified_at DATETIME,
  provenance TEXT NOT NULL DEFAULT ''
);

CREATE TABLE backup_destination (
  id TEXT PRIMARY KEY NOT NULL,
  bookmark BLOB NOT NULL,
  display_path TEXT NOT NULL,
  scope TEXT NOT NULL,
  automatic BOOLEAN NOT NULL DEFAULT 1,
  keep INTEGER NOT NULL DEFAULT 10,
  last_run DATETIME,
  last_verified DATETIME,
  last_error TEXT
);
)sql";

const std::string_view v2PlaceBaselines = R"sql(
ALTER TABLE reader_position ADD COLUMN fingerprint INTEGER;
ALTER TABLE reader_position ADD COLUMN interaction INTEGER;
ALTER TABLE reader_position ADD COLUMN stream_epoch TEXT;
ALTER TABLE place_application ADD COLUMN book_id TEXT;
ALTER TABLE place_application ADD COLUMN from_reader_id TEXT;
ALTER TABLE place_application ADD COLUMN decided_against TEXT;
ALTER TABLE place_application ADD COLUMN progress INTEGER;
ALTER TABLE place_application ADD COLUMN result TEXT;
)sql";

const std::string_view v3ReaderMacColumn = "ALTER TABLE reader ADD COLUMN mac TEXT";

const std::string_view v4EditionContent = R"sql(
ALTER TABLE edition ADD COLUMN content_sha256 TEXT;
CREATE INDEX edition_content ON edition(content_sha256);
)sql";

const std::string_view v5ReaderSet = R"sql(
ALTER TABLE book ADD COLUMN on_readers BOOLEAN NOT NULL DEFAULT 1;
ALTER TABLE book ADD COLUMN on_readers_at DATETIME;
UPDATE book SET on_readers = 0;
UPDATE book SET on_readers = 1
WHERE id IN (SELECT book_id FROM reader_selection WHERE intent = 'include')
   OR id IN (SELECT s.book_id FROM catalog_entry e
             JOIN catalog_observation o ON o.id = e.observation_id
             JOIN book_source s ON s.device_book_id = e.device_book_id
             WHERE e.committed
               AND o.id = (SELECT MAX(id) FROM catalog_observation WHERE reader_id = o.reader_id)
               AND NOT EXISTS (SELECT 1 FROM reader_selection r
                               WHERE r.reader_id = o.reader_id AND r.book_id = s.book_id AND r.intent = 'remove'));
DROP TABLE reader_selection;
)sql";

const std::string_view v6SyncedPlace = R"sql(
ALTER TABLE reader_position ADD COLUMN read_at DATETIME;
ALTER TABLE reader_position ADD COLUMN origin TEXT NOT NULL DEFAULT 'reader';
ALTER TABLE place_application ADD COLUMN read_at DATETIME;
CREATE TABLE book_place (
  book_id TEXT PRIMARY KEY NOT NULL REFERENCES book(id),
  source_sha256 TEXT,
  device_book_id TEXT NOT NULL,
  anchor TEXT NOT NULL,
  progress INTEGER NOT NULL,
  place TEXT NOT NULL DEFAULT '',
  read_at DATETIME,
  reader_id TEXT,
  position_id TEXT,
  updated_at DATETIME NOT NULL
);
INSERT INTO book_place (book_id, source_sha256, device_book_id, anchor, progress, place, read_at, reader_id,
                        position_id, updated_at)
SELECT s.book_id, COALESCE(p.source_sha256, s.source_sha256), p.device_book_id, p.anchor, p.progress, p.place, NULL,
       p.reader_id, p.id, p.observed_at
FROM reader_position p JOIN book_source s ON s.device_book_id = p.device_book_id
WHERE p.is_current AND p.id = (
    SELECT p2.id FROM reader_position p2 JOIN book_source s2 ON s2.device_book_id = p2.device_book_id
    WHERE p2.is_current AND s2.book_id = s.book_id ORDER BY p2.observed_at DESC, p2.id LIMIT 1);
UPDATE place_application SET status = 'superseded', result = 'Places now follow the reader read on most recently.'
WHERE status = 'prepared';
DROP TABLE place_decision;
)sql";

const std::string_view v7WirelessKey = "ALTER TABLE reader ADD COLUMN wireless_key TEXT";

const std::string_view v8MonitoredFolders = R"sql(
CREATE TABLE monitored_folder (
  id TEXT PRIMARY KEY NOT NULL,
  bookmark BLOB NOT NULL,
  display_path TEXT NOT NULL,
  volume_id TEXT,
  root_id TEXT,
  enabled BOOLEAN NOT NULL DEFAULT 1,
  recursive BOOLEAN NOT NULL DEFAULT 1,
  generation INTEGER NOT NULL DEFAULT 1,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  last_scan DATETIME,
  last_error TEXT
);
CREATE TABLE monitored_file (
  id TEXT PRIMARY KEY NOT NULL,
  folder_id TEXT NOT NULL REFERENCES monitored_folder(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  resource_id TEXT,
  book_id TEXT REFERENCES book(id) ON DELETE SET NULL,
  role TEXT NOT NULL CHECK (role IN ('follow', 'duplicate', 'ignored', 'suppressed')),
  size INTEGER,
  modified_at DATETIME,
  observed_sha256 TEXT,
  accepted_sha256 TEXT,
  revision INTEGER NOT NULL DEFAULT 0,
  missing_at DATETIME,
  error TEXT,
  updated_at DATETIME NOT NULL,
  UNIQUE (folder_id, path)
);
CREATE UNIQUE INDEX monitored_file_follow ON monitored_file(book_id) WHERE role = 'follow' AND book_id IS NOT NULL;
CREATE TABLE monitored_candidate (
  id TEXT PRIMARY KEY NOT NULL,
  file_id TEXT NOT NULL REFERENCES monitored_file(id) ON DELETE CASCADE,
  book_id TEXT NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  source_sha256 TEXT NOT NULL REFERENCES original(sha256),
  expected_source TEXT NOT NULL,
  revision INTEGER NOT NULL,
  folder_generation INTEGER NOT NULL,
  job_id TEXT,
  state TEXT NOT NULL CHECK (state IN ('preparing', 'failed', 'published', 'superseded')),
  attempts INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL
);
CREATE UNIQUE INDEX monitored_candidate_pending ON monitored_candidate(file_id) WHERE state = 'preparing';
CREATE INDEX monitored_candidate_book ON monitored_candidate(book_id, state);
ALTER TABLE source_transition ADD COLUMN origin TEXT NOT NULL DEFAULT 'manual';
ALTER TABLE source_transition ADD COLUMN candidate_id TEXT;
CREATE UNIQUE INDEX source_transition_candidate ON source_transition(candidate_id) WHERE candidate_id IS NOT NULL;
CREATE INDEX source_transition_book ON source_transition(book_id, at);
)sql";

const std::string_view v9ReaderRemovals = R"sql(
CREATE TABLE reader_removal (
  id TEXT PRIMARY KEY NOT NULL,
  reader_id TEXT NOT NULL REFERENCES reader(id),
  device_book_id TEXT NOT NULL,
  pack_sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  hand_copy BOOLEAN NOT NULL,
  requested_at DATETIME NOT NULL,
  cleared_at DATETIME
);
CREATE UNIQUE INDEX reader_removal_pending ON reader_removal(reader_id, device_book_id) WHERE cleared_at IS NULL;
)sql";

// A counter per table the library snapshot reads, raised by every row any connection inserts,
// updates or deletes (cascades and replacements included): a snapshot reads again only the tables
// whose counters moved since the one before.
const std::string_view v10TableVersions = R"sql(
CREATE TABLE table_version (
  name TEXT PRIMARY KEY NOT NULL,
  version INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
INSERT INTO table_version (name) VALUES ('original');
INSERT INTO table_version (name) VALUES ('book');
INSERT INTO table_version (name) VALUES ('book_source');
INSERT INTO table_version (name) VALUES ('edition');
INSERT INTO table_version (name) VALUES ('collection');
INSERT INTO table_version (name) VALUES ('collection_member');
INSERT INTO table_version (name) VALUES ('reader');
INSERT INTO table_version (name) VALUES ('catalog_observation');
INSERT INTO table_version (name) VALUES ('catalog_entry');
INSERT INTO table_version (name) VALUES ('reader_removal');
INSERT INTO table_version (name) VALUES ('reader_position');
INSERT INTO table_version (name) VALUES ('saved_item');
INSERT INTO table_version (name) VALUES ('note_revision');
INSERT INTO table_version (name) VALUES ('appearance');
INSERT INTO table_version (name) VALUES ('job');
INSERT INTO table_version (name) VALUES ('book_place');
CREATE TRIGGER original_version_insert AFTER INSERT ON original BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'original'; END;
CREATE TRIGGER original_version_update AFTER UPDATE ON original BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'original'; END;
CREATE TRIGGER original_version_delete AFTER DELETE ON original BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'original'; END;
CREATE TRIGGER book_version_insert AFTER INSERT ON book BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book'; END;
CREATE TRIGGER book_version_update AFTER UPDATE ON book BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book'; END;
CREATE TRIGGER book_version_delete AFTER DELETE ON book BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book'; END;
CREATE TRIGGER book_source_version_insert AFTER INSERT ON book_source BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book_source'; END;
CREATE TRIGGER book_source_version_update AFTER UPDATE ON book_source BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book_source'; END;
CREATE TRIGGER book_source_version_delete AFTER DELETE ON book_source BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book_source'; END;
CREATE TRIGGER edition_version_insert AFTER INSERT ON edition BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'edition'; END;
CREATE TRIGGER edition_version_update AFTER UPDATE ON edition BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'edition'; END;
CREATE TRIGGER edition_version_delete AFTER DELETE ON edition BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'edition'; END;
CREATE TRIGGER collection_version_insert AFTER INSERT ON collection BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'collection'; END;
CREATE TRIGGER collection_version_update AFTER UPDATE ON collection BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'collection'; END;
CREATE TRIGGER collection_version_delete AFTER DELETE ON collection BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'collection'; END;
CREATE TRIGGER collection_member_version_insert AFTER INSERT ON collection_member BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'collection_member'; END;
CREATE TRIGGER collection_member_version_update AFTER UPDATE ON collection_member BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'collection_member'; END;
CREATE TRIGGER collection_member_version_delete AFTER DELETE ON collection_member BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'collection_member'; END;
CREATE TRIGGER reader_version_insert AFTER INSERT ON reader BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader'; END;
CREATE TRIGGER reader_version_update AFTER UPDATE ON reader BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader'; END;
CREATE TRIGGER reader_version_delete AFTER DELETE ON reader BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader'; END;
CREATE TRIGGER catalog_observation_version_insert AFTER INSERT ON catalog_observation BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'catalog_observation'; END;
CREATE TRIGGER catalog_observation_version_update AFTER UPDATE ON catalog_observation BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'catalog_observation'; END;
CREATE TRIGGER catalog_observation_version_delete AFTER DELETE ON catalog_observation BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'catalog_observation'; END;
CREATE TRIGGER catalog_entry_version_insert AFTER INSERT ON catalog_entry BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'catalog_entry'; END;
CREATE TRIGGER catalog_entry_version_update AFTER UPDATE ON catalog_entry BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'catalog_entry'; END;
CREATE TRIGGER catalog_entry_version_delete AFTER DELETE ON catalog_entry BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'catalog_entry'; END;
CREATE TRIGGER reader_removal_version_insert AFTER INSERT ON reader_removal BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader_removal'; END;
CREATE TRIGGER reader_removal_version_update AFTER UPDATE ON reader_removal BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader_removal'; END;
CREATE TRIGGER reader_removal_version_delete AFTER DELETE ON reader_removal BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader_removal'; END;
CREATE TRIGGER reader_position_version_insert AFTER INSERT ON reader_position BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader_position'; END;
CREATE TRIGGER reader_position_version_update AFTER UPDATE ON reader_position BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader_position'; END;
CREATE TRIGGER reader_position_version_delete AFTER DELETE ON reader_position BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'reader_position'; END;
CREATE TRIGGER saved_item_version_insert AFTER INSERT ON saved_item BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'saved_item'; END;
CREATE TRIGGER saved_item_version_update AFTER UPDATE ON saved_item BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'saved_item'; END;
CREATE TRIGGER saved_item_version_delete AFTER DELETE ON saved_item BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'saved_item'; END;
CREATE TRIGGER note_revision_version_insert AFTER INSERT ON note_revision BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'note_revision'; END;
CREATE TRIGGER note_revision_version_update AFTER UPDATE ON note_revision BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'note_revision'; END;
CREATE TRIGGER note_revision_version_delete AFTER DELETE ON note_revision BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'note_revision'; END;
CREATE TRIGGER appearance_version_insert AFTER INSERT ON appearance BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'appearance'; END;
CREATE TRIGGER appearance_version_update AFTER UPDATE ON appearance BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'appearance'; END;
CREATE TRIGGER appearance_version_delete AFTER DELETE ON appearance BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'appearance'; END;
CREATE TRIGGER job_version_insert AFTER INSERT ON job BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'job'; END;
CREATE TRIGGER job_version_update AFTER UPDATE ON job BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'job'; END;
CREATE TRIGGER job_version_delete AFTER DELETE ON job BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'job'; END;
CREATE TRIGGER book_place_version_insert AFTER INSERT ON book_place BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book_place'; END;
CREATE TRIGGER book_place_version_update AFTER UPDATE ON book_place BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book_place'; END;
CREATE TRIGGER book_place_version_delete AFTER DELETE ON book_place BEGIN UPDATE table_version SET version = version + 1 WHERE name = 'book_place'; END;
)sql";

// Whether the edition's report says its book was hyphenated, kept beside the report so a first
// snapshot decodes no report. NULL until it is known: rows stored before the column came are
// filled from their reports in the background, found through an index that holds only them, so
// the look for them at every opening reads nothing once they are filled.
const std::string_view v11EditionHyphenated = R"sql(
ALTER TABLE edition ADD COLUMN hyphenated BOOLEAN;
CREATE INDEX edition_hyphenation_unknown ON edition(id) WHERE hyphenated IS NULL;
)sql";

// What the last finished backup couldn't hold, kept apart from a failure: the sentence and how
// many books it names. Catalogs that kept the sentence as the backup's error have it moved here.
const std::string_view v12BackupLeftOut = R"sql(
ALTER TABLE backup_destination ADD COLUMN left_out TEXT;
ALTER TABLE backup_destination ADD COLUMN left_out_books INTEGER NOT NULL DEFAULT 0;
UPDATE backup_destination SET
  left_out = last_error,
  left_out_books = CASE
    WHEN last_error LIKE 'The backup finished without the original of 1 book,%' THEN 1
    WHEN last_error LIKE 'The backup finished without the originals of %' THEN CAST(substr(last_error, 46) AS INTEGER)
    ELSE 0 END,
  last_error = NULL
WHERE last_error LIKE 'The backup finished without %';
)sql";

// What the last check of every file found of the backup folder's newest backup, so that its row
// says so after a restart as well: which backup, its missing and changed files, or why it isn't one.
const std::string_view v13SnapshotCheck = R"sql(
ALTER TABLE backup_destination ADD COLUMN checked_snapshot TEXT;
ALTER TABLE backup_destination ADD COLUMN checked_missing INTEGER NOT NULL DEFAULT 0;
ALTER TABLE backup_destination ADD COLUMN checked_changed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE backup_destination ADD COLUMN checked_problem TEXT;
)sql";

// When an original's file was found not to match its fingerprint, kept until a re-read finds it
// whole or a whole copy replaces it: a damaged file stays named after a restart.
const std::string_view v14OriginalDamaged = R"sql(
ALTER TABLE original ADD COLUMN damaged_at DATETIME;
)sql";

// What restores are decided from, kept as facts and never as sentences: which files the last
// backup left out (a JSON array of "<kind>/<sha256>"; NULL where an earlier version kept only its
// sentence), the backups a check or a restore found damaged, and a backup or a check that began
// and never ended, so that one stopped by a kill is told at the next opening.
const std::string_view v15BackupSources = R"sql(
ALTER TABLE backup_destination ADD COLUMN left_out_entries TEXT;
ALTER TABLE backup_destination ADD COLUMN backup_started_at DATETIME;
ALTER TABLE backup_destination ADD COLUMN check_started_at DATETIME;
CREATE TABLE damaged_backup (
  folder TEXT PRIMARY KEY NOT NULL,
  found_at DATETIME NOT NULL
);
)sql";

// What vesk last saw of its backup folders' copies, so that where an original can be had again is
// known while a drive is away and after another folder is chosen: every backup folder chosen (found
// again by its bookmark and its mark, as the chosen one is) with the newest backup whose every
// original is recorded, and, for each original, the newest backup vesk saw holding it whole and
// in which folder. Forgotten once that copy is seen gone.
const std::string_view v16BackupHoldings = R"sql(
CREATE TABLE backup_folder (
  id TEXT PRIMARY KEY NOT NULL,
  bookmark BLOB NOT NULL,
  display_path TEXT NOT NULL,
  recorded_backup TEXT
);
CREATE TABLE original_holding (
  sha256 TEXT PRIMARY KEY NOT NULL,
  folder_id TEXT NOT NULL,
  backup TEXT NOT NULL,
  created DATETIME NOT NULL,
  complete BOOLEAN NOT NULL DEFAULT 1
) WITHOUT ROWID;
)sql";

// Where copies are, kept per folder: for each folder vesk wrote to and each original, the newest
// backup there seen holding it whole, or (no backup) that a read of the folder's backups found no
// whole copy; no row: not read since. One folder's copy going says nothing of another's. The
// chosen folder of a catalog older than the record is one vesk wrote to and has not read yet.
const std::string_view v17HoldingsPerFolder = R"sql(
CREATE TABLE original_holding_per_folder (
  sha256 TEXT NOT NULL,
  folder_id TEXT NOT NULL,
  backup TEXT,
  created DATETIME,
  complete BOOLEAN NOT NULL DEFAULT 1,
  PRIMARY KEY (sha256, folder_id)
) WITHOUT ROWID;
INSERT INTO original_holding_per_folder (sha256, folder_id, backup, created, complete)
  SELECT sha256, folder_id, backup, created, complete FROM original_holding;
DROP TABLE original_holding;
ALTER TABLE original_holding_per_folder RENAME TO original_holding;
INSERT OR IGNORE INTO backup_folder (id, bookmark, display_path, recorded_backup)
  SELECT id, bookmark, display_path, NULL FROM backup_destination;
)sql";

// The files behind the last check's counts of the newest backup, by path (a JSON object of
// "missing" and "changed" lists), so that a later look that reads one of them again replaces its
// finding rather than adding to it.
const std::string_view v18CheckedFiles = R"sql(
ALTER TABLE backup_destination ADD COLUMN checked_files TEXT;
)sql";

// When a look found an original's file gone, before anything recorded it missing: a file put back
// (changed, perhaps, while vesk was closed) is read by whichever start finds it there again.
const std::string_view v19OriginalGone = R"sql(
ALTER TABLE original ADD COLUMN gone_at DATETIME;
)sql";

// How an original's file looked (its size and the times its bytes and status last changed) when
// it was read and found not to match: the finding holds for those bytes only, and a file that
// looks otherwise since is read again before it is told damaged. NULL where an earlier version
// kept only the date: such a file is read again once.
const std::string_view v20DamagedLook = R"sql(
ALTER TABLE original ADD COLUMN damaged_size INTEGER;
ALTER TABLE original ADD COLUMN damaged_changed_ns INTEGER;
ALTER TABLE original ADD COLUMN damaged_status_ns INTEGER;
)sql";

}  // namespace vesk::catalog_schema
