-- Run as a superuser against the "postgres" database: the server's login
-- (no superuser, no BYPASSRLS, so row security applies to it) and its
-- database. One statement per line: CREATE DATABASE cannot share a
-- transaction, and the test fixture runs the lines one by one.
--   psql -v server_role=kaveno -v database=kaveno -f create_server_database.sql
create role :"server_role" login nosuperuser nobypassrls;
create database :"database" owner :"server_role";
