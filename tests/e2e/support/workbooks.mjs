// Spreadsheets for the import tests: written and read back with the system's
// python3-openpyxl, so a test can hand the program another program's workbook
// and look inside the workbooks the program saves.
import { spawn } from 'node:child_process';

const PYTHON = '/usr/bin/python3';

const WRITE = `
import json, sys
from openpyxl import Workbook
spec = json.load(sys.stdin)
book = Workbook()
book.remove(book.active)
for sheet in spec['sheets']:
    page = book.create_sheet(sheet['name'])
    if sheet.get('hidden'):
        page.sheet_state = 'hidden'
    for row in sheet['rows']:
        page.append(row)
book.save(spec['path'])
`;

const READ = `
import json, sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1])
sheets = []
for page in book.worksheets:
    rows = [[cell for cell in row] for row in page.iter_rows(values_only=True)]
    sheets.append({'name': page.title, 'rtl': bool(page.sheet_view.rightToLeft), 'state': page.sheet_state, 'rows': rows})
print(json.dumps({'sheets': sheets}, default=str, ensure_ascii=False))
`;

function python(script, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(PYTHON, ['-c', script, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`python3 ended with ${code}: ${err}`))));
    child.stdin.end(input ?? '');
  });
}

// Writes an .xlsx workbook: each sheet a name, rows of plain values and an
// optional hidden flag, in the order given.
export async function writeWorkbook(path, sheets) {
  await python(WRITE, [], JSON.stringify({ path, sheets }));
}

// Reads a workbook back: each sheet's name, whether it is laid out right to
// left, its visibility and its rows of values.
export async function readWorkbook(path) {
  return JSON.parse(await python(READ, [path])).sheets;
}
