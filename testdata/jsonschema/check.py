#!/usr/bin/env python3
"""Checks JSON documents against a JSON Schema with python3-jsonschema.

Usage: check.py SCHEMA DOCUMENT...

The schema itself is checked against its draft's meta-schema first (a bad
schema ends the run with status 2). Then one line per document:
  NAME<TAB>ok
  NAME<TAB>KEYWORD@PATH[;KEYWORD@PATH...]
where KEYWORD is the schema keyword that failed and PATH the slash-joined
place in the document ("" for the top), every error in path order.
"""
import json
import os
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as e:
        print("schema\t%s@%s" % (e.validator, "/".join(map(str, e.absolute_path))))
        return 2
    validator = validator_class(schema)
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        errors = sorted(
            ("%s@%s" % (e.validator, "/".join(map(str, e.absolute_path))) for e in validator.iter_errors(document)))
        print("%s\t%s" % (os.path.basename(path), ";".join(errors) if errors else "ok"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
