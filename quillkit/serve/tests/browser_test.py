#!/usr/bin/python3
"""The workbench page in headless Chromium, as a translator uses it: a table of
Japanese entries with its source (a few thousand: more than the page's first
part, so that the rest arrives behind it, and far more rows than it shows),
filtered, texts edited (one with a line break, some with lone breaks), one edit
undone, saved with Ctrl+S; the saved file is read back with this test's own
reader. Also: an edit typed while a save is on its way stays unsaved; two pages
see each other's edits and a stale one is refused; Ctrl+C with unsaved edits,
then a new server offers them; a file changed on disk read again with the
edits that do not conflict, the other shown beside the file's; closing with unsaved edits asks, and Quit ends
the server.
Writes a screenshot of the page. Large tables are bench/serve_bench.py's.

Every wait is for the state the next step needs, bounded only by WAIT (a
loaded machine stays far below it). A step that fails is reported, and the
steps that need it are skipped instead of failing after it for the same cause.

Usage: browser_test.py --quillkit PATH [--screenshot FILE.png] [--entries N]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stf_tables import make_tables, read_stf, write_stf  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

failures = []

# Seconds: the bound of every wait, which ends as soon as its state is there.
WAIT = 300


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


class Steps:
    """The session's steps in order; each names the steps it needs."""

    def __init__(self):
        self.failed = set()

    def run(self, name, body, needs=()):
        missing = [n for n in needs if n in self.failed]
        if missing:
            print("skip %s (it needs %s, which failed)" % (name, ", ".join(missing)), flush=True)
            self.failed.add(name)
            return
        before = len(failures)
        try:
            body()
        except Exception as e:  # a step that throws is a failed step, not the end of the test
            check(False, "%s: %s: %s" % (name, type(e).__name__, str(e).splitlines()[0] if str(e) else ""))
        if len(failures) > before:
            self.failed.add(name)

    def passed(self, name):
        return name not in self.failed


def start_server(quillkit, table, source):
    command = [quillkit, "serve", table, "--no-open"] + (["--source", source] if source else [])
    process = subprocess.Popen(command,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    while True:  # until the address, or the end of its output
        line = process.stdout.readline()
        if not line:
            break
        found = re.search(r"http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+", line)
        if found:
            return process, found.group(0)
    process.kill()
    raise SystemExit("quillkit serve printed no address: " + process.stderr.read())


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,720", "--lang=ja"):
        options.add_argument(argument)
    # Dialogs (the question before leaving, Quit's question) stay for the test to answer.
    options.set_capability("unhandledPromptBehavior", "ignore")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # A page or a script that a loaded machine makes slow is waited for, not given up on.
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


def wait(driver, condition, what, timeout=WAIT):
    try:
        WebDriverWait(driver, timeout, poll_frequency=0.05).until(
            lambda d: d.execute_script("return " + condition))
        return True
    except TimeoutException:
        check(False, what + " (timed out)")
        return False


def painted(driver):
    """Waits until the page has painted what it has laid out."""
    driver.execute_async_script(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")


def edit(driver, pos, keys):
    """Clicks entry pos's text, replaces it by typing, leaves the field."""
    driver.execute_script("workbench.showEntry(arguments[0])", pos)
    cell = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] .tx' % pos)
    cell.click()
    area = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] textarea' % pos)
    area.send_keys(Keys.CONTROL, "a")
    area.send_keys(Keys.DELETE)
    for part in keys:
        area.send_keys(part)
    area.send_keys(Keys.ESCAPE)


def type_into(driver, pos, keys):
    """Clicks entry pos's text, types keys into it as it is, leaves the field."""
    driver.execute_script("workbench.showEntry(arguments[0])", pos)
    driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] .tx' % pos).click()
    area = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] textarea' % pos)
    for part in keys:
        area.send_keys(part)
    area.send_keys(Keys.ESCAPE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--screenshot")
    # More than the page's first part (1,000 entries), so that the rest comes behind it.
    parser.add_argument("--entries", type=int, default=3000)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quillkit-browser-")
    table_path, source_path = os.path.join(work, "ja.stf"), os.path.join(work, "en.stf")
    source, table = make_tables(args.entries)
    # Texts with a lone CR and a lone LF beside CR LF: an edit keeps each break as it was.
    lone = {7: "a\rb", 8: "x\ny\r\nz", 9: "p\r\rq\n"}
    # ^ of the regular expression: at the start of a text and of a later line, not inside one.
    planted = {20: "魔法の剣", 21: "炎の\r\n魔法を使う", 22: "強い魔法"}
    for pos, text in list(lone.items()) + list(planted.items()):
        table[pos] = (table[pos][0], table[pos][1], text)
    write_stf(table_path, table)
    write_stf(source_path, source)
    assert read_stf(table_path) == table

    server, address = start_server(args.quillkit, table_path, source_path)
    driver = browser()
    steps = Steps()
    a, b = 123456 % len(table), 4242 % len(table)
    expected_table = list(table)
    untranslated = sum(1 for s, t in zip(source, table) if t[2] == "" or t[2] == s[2])

    def load():
        driver.get(address)
        if not wait(driver, "window.workbench && workbench.ready()", "the page shows the first rows"):
            return
        if not wait(driver, "workbench.loaded()", "the rest of the table arrives"):
            return
        check(driver.execute_script("return workbench.count()") == len(table), "every entry is in the view")
        rows = driver.find_elements(By.CSS_SELECTOR, ".row")
        check(0 < len(rows) < 200, "only the visible rows are in the page (%d)" % len(rows))
        first = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="0"]')
        check(first.find_element(By.CSS_SELECTOR, ".nm").text == table[0][1].decode(), "the first row shows its name")
        progress = driver.find_element(By.ID, "progress").text.replace(",", "")
        check("%d / %d" % (len(table) - untranslated, len(table)) in progress, "the progress figure: " + progress)

    def filters():
        # The filter: a substring of names, without regard to case.
        box = driver.find_element(By.ID, "filter")
        box.send_keys("UI_DRAGON_0001")
        expected = sum(1 for _, name, text in table if "ui_dragon_0001" in name.decode())
        check(expected > 1, "the table has names for the filter to find (%d)" % expected)
        if wait(driver, "document.getElementById('count').textContent.replace(/,/g, '').startsWith('%d ')"
                % expected, "the filter counts %d matches" % expected):
            shown = driver.find_elements(By.CSS_SELECTOR, ".row .nm")
            check(shown and all("ui_dragon_0001" in e.text for e in shown), "only matching rows are shown")
        # And a regular expression over the texts.
        box.clear()
        driver.find_element(By.ID, "regex").click()
        box.send_keys("^魔法")
        # ^ and $ stand at the start and end of each line of each field.
        expected = sum(1 for _, _, text in table if any(line.startswith("魔法") for line in re.split("[\r\n]", text)))
        check(expected >= 2, "the table has texts for the expression to find (%d)" % expected)
        wait(driver, "document.getElementById('count').textContent.replace(/,/g, '').startsWith('%d ')" % expected,
             "the regular expression counts %d matches" % expected)
        driver.find_element(By.ID, "regex").click()
        box.clear()
        box.send_keys(Keys.ENTER)
        driver.find_element(By.ID, "only-untranslated").click()
        wait(driver, "workbench.count() === %d" % untranslated, "the untranslated filter shows %d" % untranslated)
        driver.find_element(By.ID, "only-untranslated").click()
        wait(driver, "workbench.count() === %d" % len(table), "without filters every entry is back")

    def kept_as_source():
        # A text kept as its source on purpose: once confirmed it is translated, and not `unchanged`.
        same = max(i for i, (s, t) in enumerate(zip(source, table)) if t[2] == s[2])
        driver.execute_script("workbench.showEntry(arguments[0])", same)
        problem = '.row[data-pos="%d"] .pr' % same
        check("unchanged" in driver.find_element(By.CSS_SELECTOR, problem).text, "the source itself is unchanged")
        driver.find_element(By.CSS_SELECTOR, problem + " button.reviewed").click()
        done = "%d / %d" % (len(table) - untranslated + 1, len(table))
        wait(driver, "document.getElementById('progress').textContent.replace(/,/g, '').indexOf('%s') >= 0" % done,
             "confirmed as it is, it counts as translated (%s)" % done)
        wait(driver, "document.querySelector('%s').textContent.indexOf('unchanged') < 0" % problem,
             "and its problem goes")

    lone_after = {7: "a\rb!", 8: "x\ny\r\nz!", 9: "p\r\r-q\n"}

    def lone_breaks():
        # Lone breaks: each with its own mark, and kept by an edit at the end and in the middle.
        driver.execute_script("workbench.showEntry(arguments[0])", 8)
        marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, '.row[data-pos="8"] .tx .mark')]
        check(marks == ["␊", "↵"], "a lone LF and CR LF have marks of their own: %r" % marks)
        driver.execute_script("workbench.showEntry(arguments[0])", 7)
        marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, '.row[data-pos="7"] .tx .mark')]
        check(marks == ["␍"], "a lone CR has a mark of its own: %r" % marks)
        for pos, keys in ((7, [Keys.CONTROL + Keys.END, "!"]), (8, [Keys.CONTROL + Keys.END, "!"]),
                          (9, [Keys.CONTROL + Keys.HOME, Keys.DOWN, Keys.DOWN, "-"])):
            type_into(driver, pos, keys)
            wait(driver, "workbench.settled()", "the edit of entry %d is sent" % pos)
            got = driver.execute_script("return workbench.text(arguments[0])", pos)
            check(got == lone_after[pos], "typing changes only what was typed: %r -> %r" % (lone[pos], got))
        wait(driver, "workbench.changedCount() === 3", "the three entries typed into are marked changed")
        for pos, text in lone_after.items():
            expected_table[pos] = (table[pos][0], table[pos][1], text)

    def edits():
        # Two edits, one with a line break; the second is undone.
        before = driver.execute_script("return workbench.changedCount()")  # the lone breaks' three
        edit(driver, a, ["一行目の訳", Keys.ENTER, "二行目の訳"])
        edit(driver, b, ["取り消す訳"])
        wait(driver, "workbench.changedCount() === %d" % (before + 2), "%d rows are marked changed" % (before + 2))
        check(len(driver.find_elements(By.CSS_SELECTOR, ".row.changed")) >= 1, "changed rows carry a mark")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === %d" % (before + 1), "Ctrl+Z undoes the last edit")
        check(driver.execute_script("return workbench.text(arguments[0])", b) == table[b][2], "the undone text is back")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("y").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === %d" % (before + 2), "Ctrl+Y redoes it")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === %d" % (before + 1), "and Ctrl+Z undoes it again")
        driver.execute_script("workbench.showEntry(arguments[0])", a)
        marks = driver.find_elements(By.CSS_SELECTOR, '.row[data-pos="%d"] .tx .mark' % a)
        check(len(marks) == 1, "the line break shows with a visible mark")
        check(read_stf(table_path) == table, "nothing is saved before Ctrl+S")
        expected_table[a] = (table[a][0], table[a][1], "一行目の訳\r\n二行目の訳")

    def screenshot():  # the edited row, marked, with its line break and its problem
        driver.find_element(By.ID, "status").click()
        painted(driver)
        driver.save_screenshot(args.screenshot)
        check(os.path.getsize(args.screenshot) > 10000, "screenshot written to " + args.screenshot)

    def save():
        driver.find_element(By.TAG_NAME, "body").click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        if not wait(driver, "document.getElementById('status').textContent.startsWith('保存しました')",
                    "Ctrl+S saves"):
            return
        check(driver.execute_script("return workbench.changedCount()") == 0, "after saving no row is marked changed")
        saved = read_stf(table_path)
        for pos, text in lone_after.items():
            check(saved[pos][2] == text, "saved with each break as it was: %r" % (saved[pos][2],))
        check(saved[a] == expected_table[a], "the edited text is saved exactly, CR LF and all: %r" % (saved[a],))
        check(saved == expected_table, "every other entry is saved as it was")

    # Save's answer is held in the page until the test lets it go (the file is
    # written by then); an edit typed meanwhile must stay unsaved.
    hold_save = (
        "window.heldSave = null; const fetched = window.fetch;"
        "window.fetch = function (path) {"
        "  const answer = fetched.apply(this, arguments);"
        "  if (!String(path).startsWith('/api/save')) return answer;"
        "  window.fetch = fetched;"
        "  return answer.then((r) => new Promise((go) => { window.heldSave = () => go(r); }));"
        "};")
    c, d, e = 31, 32, 33

    def edit_during_save():
        driver.execute_script(hold_save)
        driver.find_element(By.TAG_NAME, "body").click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        if not wait(driver, "window.heldSave !== null", "the server answered the save"):
            return
        edit(driver, c, ["保存中の編集"])
        if not wait(driver, "workbench.settled() && workbench.text(%d) === '保存中の編集'" % c, "the edit is sent"):
            return
        driver.execute_script("window.heldSave()")
        if not wait(driver, "document.getElementById('status').textContent.startsWith('保存しました')",
                    "the save ends"):
            return
        check(driver.execute_script("return workbench.changedCount()") == 1,
              "the edit typed during the save is still marked unsaved")
        check(read_stf(table_path)[c] == expected_table[c], "and the file does not hold it")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 0", "the next save saves it")
        expected_table[c] = (table[c][0], table[c][1], "保存中の編集")
        check(read_stf(table_path) == expected_table, "the file holds it then")

    def two_pages():
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(address)
        try:
            if not wait(driver, "window.workbench && workbench.loaded()", "a second page loads"):
                return
            edit(driver, d, ["二つ目のページ"])
            wait(driver, "workbench.settled()", "the second page's edit is sent")
            driver.switch_to.window(first)
            driver.execute_script("workbench.pollChanges()")
            wait(driver, "workbench.text(%d) === '二つ目のページ'" % d, "the first page shows the second's edit")
            # The first page has not heard of the second's edit of e: its own is stale.
            driver.execute_script("workbench.holdPolling(true)")
            driver.switch_to.window(driver.window_handles[-1])
            edit(driver, e, ["先の編集"])
            wait(driver, "workbench.settled()", "the second page edits e")
            driver.switch_to.window(first)
            # Typed at once: the refusal ends the field, which keys sent one by one would still address.
            driver.execute_script(
                "workbench.showEntry(arguments[0]); workbench.edit(arguments[0]);"
                "const area = document.querySelector('.row[data-pos=\"' + arguments[0] + '\"] textarea');"
                "area.value = arguments[1]; area.dispatchEvent(new Event('input'));", e, "古い版からの編集")
            wait(driver, "workbench.settled() && workbench.text(%d) === '先の編集'" % e,
                 "a stale edit is refused and the entry's text shown")
            check("ほかのページで変更" in driver.find_element(By.ID, "status").text, "the page says so")
            driver.execute_script("workbench.holdPolling(false)")
        finally:
            for handle in driver.window_handles:
                if handle != first:
                    driver.switch_to.window(handle)
                    driver.close()
            driver.switch_to.window(first)

    def restart():
        nonlocal server, address
        server.send_signal(signal.SIGINT)
        try:
            server.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            check(False, "Ctrl+C ends the server")
            return
        said = server.stderr.read()
        check("保存していない編集 2 件" in said and ".journal" in said,
              "Ctrl+C says how many edits are unsaved and where they are kept: " + said.strip())
        server, address = start_server(args.quillkit, table_path, source_path)
        driver.get(address)
        if not wait(driver, "window.workbench && workbench.loaded()", "the page of the new server loads"):
            return
        wait(driver, "workbench.changedCount() === 2 && workbench.text(%d) === '二つ目のページ' && "
             "workbench.text(%d) === '先の編集'" % (d, e), "the new server offers the unsaved edits")
        driver.find_element(By.TAG_NAME, "body").click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 0", "and saves them")
        expected_table[d] = (table[d][0], table[d][1], "二つ目のページ")
        expected_table[e] = (table[e][0], table[e][1], "先の編集")
        check(read_stf(table_path) == expected_table, "the file holds them")
        check(not os.path.exists(table_path + ".journal"), "the journal goes with the save")

    f, g = 34, 35

    def reload_file():
        # Another program writes the table: Save refuses; reading it again
        # keeps the edit of an entry it left alone and shows the other side by side.
        edit(driver, f, ["わたしの編集"])
        edit(driver, g, ["こちらも編集"])
        if not wait(driver, "workbench.settled() && workbench.changedCount() === 2", "two edits"):
            return
        theirs = list(expected_table)
        theirs[g] = (table[g][0], table[g][1], "ほかのプログラムの訳")
        write_stf(table_path, theirs)
        driver.find_element(By.TAG_NAME, "body").click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        if not wait(driver, "!document.getElementById('reload').hidden", "Save refuses and offers to read the file again"):
            return
        check(read_stf(table_path) == theirs, "the other program's file stays")
        driver.find_element(By.ID, "reload").click()
        if not wait(driver, "window.workbench && workbench.loaded() && workbench.conflictCount() === 1",
                    "the page again, with the conflicting edit to look at"):
            return
        check(driver.execute_script("return workbench.text(%d)" % f) == "わたしの編集", "the other edit is kept")
        check(driver.execute_script("return workbench.text(%d)" % g) == "ほかのプログラムの訳", "the file's text is shown")
        shown = driver.find_element(By.ID, "conflicts").text
        check("こちらも編集" in shown and "ほかのプログラムの訳" in shown, "both texts side by side")
        driver.find_element(By.CSS_SELECTOR, "#conflicts .conflict button").click()  # 前回の編集を使う
        wait(driver, "workbench.settled() && workbench.conflictCount() === 0 && workbench.text(%d) === 'こちらも編集'" % g,
             "the edit taken")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 0", "and saved")
        expected_table[f] = (table[f][0], table[f][1], "わたしの編集")
        expected_table[g] = (table[g][0], table[g][1], "こちらも編集")
        check(read_stf(table_path) == expected_table, "the file holds both")

    def leaving():
        # Leaving with an unsaved edit asks first.
        edit(driver, b, ["未保存"])
        count = " && workbench.changedCount() === 1" if all(steps.passed(n) for n in ("save", "restart", "reload")) else ""
        wait(driver, "workbench.settled() && workbench.text(%d) === '未保存'%s" % (b, count), "an unsaved edit")
        # (Headless Chromium shows no dialog on leaving; the page's refusal to
        # leave silently is what the browser turns into its question.)
        asks = driver.execute_script(
            "const e = new Event('beforeunload', {cancelable: true});"
            "window.dispatchEvent(e); return e.defaultPrevented;")
        check(asks, "closing the page with unsaved edits asks first")

    def quit_():
        # Quit: asked again for the unsaved edit, then the server ends without saving.
        before = read_stf(table_path)
        driver.find_element(By.ID, "quit").click()
        WebDriverWait(driver, WAIT, poll_frequency=0.05).until(lambda d: d.switch_to.alert)
        driver.switch_to.alert.accept()
        try:
            code = server.wait(timeout=WAIT)
            check(code == 0, "Quit ends the server (exit %d)" % code)
        except subprocess.TimeoutExpired:
            check(False, "Quit ends the server")
        check(read_stf(table_path) == before, "Quit saves nothing")

    try:
        steps.run("load", load)
        steps.run("filters", filters, needs=["load"])
        steps.run("kept as source", kept_as_source, needs=["filters"])
        steps.run("lone breaks", lone_breaks, needs=["load"])
        steps.run("edits", edits, needs=["load"])
        if args.screenshot:
            steps.run("screenshot", screenshot, needs=["edits"])
        steps.run("save", save, needs=["lone breaks", "edits"])
        steps.run("edit during save", edit_during_save, needs=["save"])
        steps.run("two pages", two_pages, needs=["load"])
        steps.run("restart", restart, needs=["two pages"])
        steps.run("reload", reload_file, needs=["restart"])
        steps.run("leaving", leaving, needs=["load"])
        steps.run("quit", quit_, needs=["leaving"])
    finally:
        driver.quit()
        if server.poll() is None:
            server.kill()
    print("browser test: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
