-- The demo's Dorvik database beside the tables of the example mapping:
-- the jobs K-1002 and K-1003 stored before (version 1), and one finished
-- booking of the partner's account, priced and not yet reported.
insert into kesto_booking (JobID, JobVersion, Action, passenger_name, notes, user_id_add)
  values ('K-1002', 1, 'A', 'Ann O''Neil', 'one case', 'KESTO_GATEWAY');
insert into kesto_booking (JobID, JobVersion, Action, passenger_name, notes, user_id_add)
  values ('K-1003', 1, 'A', 'Carl Jones', '', 'KESTO_GATEWAY');
insert into lookup values ('BA', 'BA', 7);
insert into booking values (1, 5001, 'PP', 'N', 'N', 7, 45, 12.5, 6, 3.5, 0);
insert into booking values (2, 5002, 'NB', 'N', 'N', 7, 30, 0, 0, 0, 0);
