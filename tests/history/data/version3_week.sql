-- The example node's week (examples/node/logs, 961031 with /GENERAL, 961104 with
-- /DERNIER) as the programs of the history's version 3 recorded it: kelvaron-history
-- init, then kelvaron once per log; dumped by sqlite3 .dump, its user_version added.
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE areas (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
INSERT INTO areas VALUES(1,'FIDO.SYSOP');
INSERT INTO areas VALUES(2,'MYNET.CHAT');
INSERT INTO areas VALUES(3,'COOKING');
INSERT INTO areas VALUES(4,'LINUX.GENERAL');
INSERT INTO areas VALUES(5,'BOOKS.SF');
INSERT INTO areas VALUES(6,'UNLISTED.AREA');
INSERT INTO areas VALUES(7,'NET.ANNOUNCE');
CREATE TABLE nodes (
  id INTEGER PRIMARY KEY,
  address TEXT NOT NULL UNIQUE
);
INSERT INTO nodes VALUES(1,'2:250/17');
INSERT INTO nodes VALUES(2,'2:250/17.1');
INSERT INTO nodes VALUES(3,'2:320/100');
INSERT INTO nodes VALUES(4,'1:103/705');
CREATE TABLE logs (
  run TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  size INTEGER NOT NULL,
  hash TEXT NOT NULL,
  counted_at TEXT NOT NULL
);
INSERT INTO logs VALUES('340f8cab4b91304b5856ec7b35e8de21',19961027,691,'d945b7cc89ac1561','2026-12-25 18:42:02');
INSERT INTO logs VALUES('77e76d94fcd9c87aadbe59bd035af0da',19961028,691,'12af00ccd1258ea8','2026-12-25 18:42:02');
INSERT INTO logs VALUES('e94ae7be7b297b0337dc9b96523b5657',19961029,651,'c6fd55dfca7c37fd','2026-12-25 18:42:02');
INSERT INTO logs VALUES('3a291397d62f81b3c40fe7dcb79a38ad',19961030,545,'c0dd259ab2544594','2026-12-25 18:42:02');
INSERT INTO logs VALUES('d2be3f040a2edbd37a8420f53290e9a1',19961030,618,'4ca478a2bc02bcb1','2026-12-25 18:42:02');
INSERT INTO logs VALUES('e6f1d5d75e0bc1dc10b152223c5c94bc',19961031,545,'eb7d02676e44a120','2026-12-25 18:42:02');
INSERT INTO logs VALUES('6b736fc829854f22284153d183d3b09d',19961101,651,'bc68e8b31431fcf0','2026-12-25 18:42:02');
INSERT INTO logs VALUES('b2055e6a891158aa9743d2e76b58e9d2',19961103,467,'940107902ca95f05','2026-12-25 18:42:02');
INSERT INTO logs VALUES('ec1e5f1a2e316d107add6af6724a59df',19961104,691,'0e48d2ff41e00616','2026-12-25 18:42:02');
CREATE TABLE area_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  msgs INTEGER NOT NULL,
  dupes INTEGER NOT NULL,
  PRIMARY KEY (day, area)
) WITHOUT ROWID;
INSERT INTO area_days VALUES(19961027,1,12,0);
INSERT INTO area_days VALUES(19961027,2,40,2);
INSERT INTO area_days VALUES(19961027,3,5,0);
INSERT INTO area_days VALUES(19961028,1,8,1);
INSERT INTO area_days VALUES(19961028,2,31,0);
INSERT INTO area_days VALUES(19961028,4,77,3);
INSERT INTO area_days VALUES(19961029,2,22,1);
INSERT INTO area_days VALUES(19961029,5,4,0);
INSERT INTO area_days VALUES(19961029,6,3,0);
INSERT INTO area_days VALUES(19961030,1,3,0);
INSERT INTO area_days VALUES(19961030,4,67,3);
INSERT INTO area_days VALUES(19961030,7,2,0);
INSERT INTO area_days VALUES(19961031,2,18,0);
INSERT INTO area_days VALUES(19961031,3,9,1);
INSERT INTO area_days VALUES(19961101,1,6,0);
INSERT INTO area_days VALUES(19961101,2,25,2);
INSERT INTO area_days VALUES(19961101,4,40,0);
INSERT INTO area_days VALUES(19961103,3,3,0);
INSERT INTO area_days VALUES(19961103,5,2,0);
INSERT INTO area_days VALUES(19961104,1,10,0);
INSERT INTO area_days VALUES(19961104,2,33,1);
INSERT INTO area_days VALUES(19961104,4,61,4);
CREATE TABLE node_days (
  day INTEGER NOT NULL,
  node INTEGER NOT NULL REFERENCES nodes (id),
  received INTEGER NOT NULL,
  dupes INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  PRIMARY KEY (day, node)
) WITHOUT ROWID;
INSERT INTO node_days VALUES(19961027,1,30,1,9);
INSERT INTO node_days VALUES(19961027,2,27,1,0);
INSERT INTO node_days VALUES(19961027,3,0,0,8);
INSERT INTO node_days VALUES(19961028,1,90,3,20);
INSERT INTO node_days VALUES(19961028,4,26,1,5);
INSERT INTO node_days VALUES(19961029,1,29,1,7);
INSERT INTO node_days VALUES(19961029,3,0,0,3);
INSERT INTO node_days VALUES(19961030,1,67,3,0);
INSERT INTO node_days VALUES(19961030,3,0,0,2);
INSERT INTO node_days VALUES(19961030,4,5,0,15);
INSERT INTO node_days VALUES(19961031,1,27,1,4);
INSERT INTO node_days VALUES(19961101,1,71,2,10);
INSERT INTO node_days VALUES(19961101,3,0,0,2);
INSERT INTO node_days VALUES(19961103,1,5,0,0);
INSERT INTO node_days VALUES(19961104,1,80,4,12);
INSERT INTO node_days VALUES(19961104,4,24,1,6);
CREATE TABLE key_orders (
  kind TEXT PRIMARY KEY,
  keys_hash TEXT NOT NULL,
  max_id INTEGER NOT NULL,
  ids BLOB NOT NULL
);
INSERT INTO key_orders VALUES('nodes','1fb03073f3eb2436',4,X'04010203');
INSERT INTO key_orders VALUES('areas','83d4f78c21b9af4a',7,X'05030104020706');
CREATE TABLE posters (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  address TEXT NOT NULL,
  UNIQUE (name, address)
);
CREATE TABLE subjects (
  id INTEGER PRIMARY KEY,
  subject TEXT NOT NULL UNIQUE
);
CREATE TABLE software (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE imports (
  run TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  counted_at TEXT NOT NULL
);
CREATE TABLE poster_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  poster INTEGER NOT NULL REFERENCES posters (id),
  msgs INTEGER NOT NULL,
  text_bytes INTEGER NOT NULL,
  quoted_bytes INTEGER NOT NULL,
  PRIMARY KEY (day, area, poster)
) WITHOUT ROWID;
CREATE TABLE subject_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  subject INTEGER NOT NULL REFERENCES subjects (id),
  msgs INTEGER NOT NULL,
  PRIMARY KEY (day, area, subject)
) WITHOUT ROWID;
CREATE TABLE software_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  software INTEGER NOT NULL REFERENCES software (id),
  msgs INTEGER NOT NULL,
  PRIMARY KEY (day, area, software)
) WITHOUT ROWID;
CREATE TABLE hour_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  weekday INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  msgs INTEGER NOT NULL,
  PRIMARY KEY (day, area, weekday, hour)
) WITHOUT ROWID;
CREATE TABLE week_totals (
  kind TEXT NOT NULL,
  week INTEGER NOT NULL,
  totals BLOB NOT NULL,
  PRIMARY KEY (kind, week)
);
INSERT INTO week_totals VALUES('areas',19961021,X'0118003f0150043f010a003f');
INSERT INTO week_totals VALUES('nodes',19961021,X'013c02123f013602003f010000103f');
INSERT INTO week_totals VALUES('areas',19961028,X'0122020d01c001060d0118022701f0020c0d010c0017010600120104001b');
INSERT INTO week_totals VALUES('nodes',19961028,X'01c20414520f0200000e15013e02280b');
INSERT INTO week_totals VALUES('areas',19961104,X'0114000901420209027a0809');
INSERT INTO week_totals VALUES('nodes',19961104,X'01a0010818090330020c09');
CREATE TABLE day_totals (
  day INTEGER PRIMARY KEY,
  msgs INTEGER NOT NULL,
  dupes INTEGER NOT NULL
);
INSERT INTO day_totals VALUES(19961027,57,2);
INSERT INTO day_totals VALUES(19961028,116,4);
INSERT INTO day_totals VALUES(19961029,29,1);
INSERT INTO day_totals VALUES(19961030,72,3);
INSERT INTO day_totals VALUES(19961031,27,1);
INSERT INTO day_totals VALUES(19961101,71,2);
INSERT INTO day_totals VALUES(19961103,5,0);
INSERT INTO day_totals VALUES(19961104,104,5);
CREATE INDEX logs_by_day ON logs (day);
CREATE INDEX imports_by_day ON imports (day);
CREATE VIEW area_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, name AS area, msgs, dupes
  FROM area_days JOIN areas ON areas.id = area_days.area;
CREATE VIEW node_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, address AS node,
         received, dupes, sent
  FROM node_days JOIN nodes ON nodes.id = node_days.node;
CREATE VIEW poster_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         posters.name AS poster, address, msgs, text_bytes, quoted_bytes
  FROM poster_days JOIN areas ON areas.id = poster_days.area JOIN posters ON posters.id = poster_days.poster;
CREATE VIEW subject_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         subjects.subject AS subject, msgs
  FROM subject_days JOIN areas ON areas.id = subject_days.area JOIN subjects ON subjects.id = subject_days.subject;
CREATE VIEW software_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         software.name AS software, msgs
  FROM software_days JOIN areas ON areas.id = software_days.area JOIN software ON software.id = software_days.software;
CREATE VIEW hour_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         weekday, hour, msgs
  FROM hour_days JOIN areas ON areas.id = hour_days.area;
PRAGMA user_version = 3;
COMMIT;
