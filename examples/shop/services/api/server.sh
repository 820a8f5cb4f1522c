#!/bin/sh
# Stands in for the real API server: serves this folder on port 8080.
exec busybox httpd -f -p 8080 -h /
