#!/usr/bin/env python3
"""A generated API description of many small operations, the shape where the
number of operations, paths, parameters and $refs grows and no single part
is large (some 300 bytes an operation): per path a GET and a DELETE with a
path parameter of the path's own and a shared query parameter by $ref, a
schema of its own per path that refers to the one before it (so expansions
nest), and, for the DELETE, an error schema per eight paths in a second
file, reached by an external $ref (so the description is bundled).

Usage: many_operations.py OPERATIONS FOLDER [--changed]
Writes FOLDER/api.json and FOLDER/errors.json. With --changed, a few
operations are dropped and a few fields change type, so a check of it
against the other has findings to report.
"""
import json
import sys


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def main():
    operations, folder = int(sys.argv[1]), sys.argv[2]
    changed = "--changed" in sys.argv[3:]
    limit = {"$ref": "#/components/parameters/Limit"}
    paths, schemas, errors = [], [], []
    for i in range(operations // 2):
        name = f"Item{i}"
        ok = {"200": {"description": "ok", "content": {"application/json": {
            "schema": {"$ref": f"#/components/schemas/{name}"}}}}}
        item = {
            "parameters": [{"name": "id", "in": "path", "schema": {"type": "string"}}],
            "get": {"operationId": f"get{name}", "parameters": [limit], "responses": ok},
        }
        if not (changed and i % 97 == 0):
            gone = {"404": {"description": "gone", "content": {"application/json": {
                "schema": {"$ref": f"errors.json#/components/schemas/Error{i // 8}"}}}}}
            item["delete"] = {"operationId": f"delete{name}", "responses": gone}
        paths.append(f'"/items/{i}/{{id}}":{compact(item)}')
        id_type = "string" if changed and i % 101 == 0 else "integer"
        schemas.append(f'"{name}":' + compact({
            "type": "object", "required": ["id"],
            "properties": {"id": {"type": id_type},
                           "parent": {"$ref": f"#/components/schemas/Item{max(i - 1, 0)}"}}}))
        if i % 8 == 0:
            errors.append(f'"Error{i // 8}":' + compact({"type": "object", "properties": {
                "code": {"type": "integer"}, "message": {"type": "string"}}}))
    version = "2" if changed else "1"
    with open(f"{folder}/api.json", "w") as out:
        out.write(f'{{"openapi":"3.0.3","info":{{"title":"many operations","version":"{version}"}},\n')
        out.write('"paths":{\n' + ",\n".join(paths) + "},\n")
        out.write('"components":{"parameters":{"Limit":{"name":"limit","in":"query",'
                  '"schema":{"type":"integer"}}},\n')
        out.write('"schemas":{\n' + ",\n".join(schemas) + "}}}\n")
    with open(f"{folder}/errors.json", "w") as out:
        out.write('{"components":{"schemas":{\n' + ",\n".join(errors) + "}}}\n")


main()
