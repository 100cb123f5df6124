#!/usr/bin/python3
"""The workbench page in headless Chromium, as a translator uses it: a table of
200,000 Japanese entries with its source, filtered, two texts edited (one
with a line break), one edit undone, saved with Ctrl+S; the saved file is read
back with this test's own reader. Also: closing with unsaved edits asks, and
Quit ends the server. Writes a screenshot of the page.

Usage: browser_test.py --quillkit PATH [--screenshot FILE.png] [--entries N]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stf_tables import make_tables, read_stf, write_stf  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import NoAlertPresentException, TimeoutException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def start_server(quillkit, table, source):
    command = [quillkit, "serve", table, "--no-open"] + (["--source", source] if source else [])
    process = subprocess.Popen(command,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 60
    while time.time() < deadline:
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
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait(driver, condition, what, timeout=60):
    try:
        WebDriverWait(driver, timeout).until(lambda d: d.execute_script("return " + condition))
        return True
    except TimeoutException:
        check(False, what + " (timed out)")
        return False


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
    parser.add_argument("--entries", type=int, default=200000)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quillkit-browser-")
    table_path, source_path = os.path.join(work, "ja.stf"), os.path.join(work, "en.stf")
    source, table = make_tables(args.entries)
    # Texts with a lone CR and a lone LF beside CR LF: an edit keeps each break as it was.
    lone = {7: "a\rb", 8: "x\ny\r\nz", 9: "p\r\rq\n"}
    for pos, text in lone.items():
        table[pos] = (table[pos][0], table[pos][1], text)
    write_stf(table_path, table)
    write_stf(source_path, source)
    assert read_stf(table_path) == table

    server, address = start_server(args.quillkit, table_path, source_path)
    driver = browser()
    try:
        driver.get(address)
        if not wait(driver, "window.workbench && workbench.ready()", "the page shows the first rows"):
            raise SystemExit(1)
        wait(driver, "workbench.loaded()", "the rest of the table arrives", timeout=120)
        check(driver.execute_script("return workbench.count()") == len(table), "every entry is in the view")
        rows = driver.find_elements(By.CSS_SELECTOR, ".row")
        check(0 < len(rows) < 200, "only the visible rows are in the page (%d)" % len(rows))
        first = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="0"]')
        check(first.find_element(By.CSS_SELECTOR, ".nm").text == table[0][1].decode(), "the first row shows its name")
        untranslated = sum(1 for s, t in zip(source, table) if t[2] == "" or t[2] == s[2])
        progress = driver.find_element(By.ID, "progress").text.replace(",", "")
        check("%d / %d" % (len(table) - untranslated, len(table)) in progress, "the progress figure: " + progress)

        # The filter: a substring of names, without regard to case.
        box = driver.find_element(By.ID, "filter")
        box.send_keys("UI_DRAGON_0001")
        expected = sum(1 for _, name, text in table if "ui_dragon_0001" in name.decode())
        wait(driver, "document.getElementById('count').textContent.replace(/,/g, '').startsWith('%d ')" % expected,
             "the filter counts %d matches" % expected)
        shown = driver.find_elements(By.CSS_SELECTOR, ".row .nm")
        check(shown and all("ui_dragon_0001" in e.text for e in shown), "only matching rows are shown")
        # And a regular expression over the texts.
        box.clear()
        driver.find_element(By.ID, "regex").click()
        box.send_keys("^魔法")
        # ^ and $ stand at the start and end of each line of each field.
        expected = sum(1 for _, _, text in table if any(line.startswith("魔法") for line in re.split("[\r\n]", text)))
        wait(driver, "document.getElementById('count').textContent.replace(/,/g, '').startsWith('%d ')" % expected,
             "the regular expression counts %d matches" % expected)
        driver.find_element(By.ID, "regex").click()
        box.clear()
        box.send_keys(Keys.ENTER)
        driver.find_element(By.ID, "only-untranslated").click()
        wait(driver, "workbench.count() === %d" % untranslated, "the untranslated filter shows %d" % untranslated)
        driver.find_element(By.ID, "only-untranslated").click()
        wait(driver, "workbench.count() === %d" % len(table), "without filters every entry is back")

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

        # Lone breaks: each with its own mark, and kept by an edit at the end and in the middle.
        driver.execute_script("workbench.showEntry(arguments[0])", 8)
        marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, '.row[data-pos="8"] .tx .mark')]
        check(marks == ["␊", "↵"], "a lone LF and CR LF have marks of their own: %r" % marks)
        driver.execute_script("workbench.showEntry(arguments[0])", 7)
        marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, '.row[data-pos="7"] .tx .mark')]
        check(marks == ["␍"], "a lone CR has a mark of its own: %r" % marks)
        lone_after = {7: "a\rb!", 8: "x\ny\r\nz!", 9: "p\r\r-q\n"}
        for pos, keys in ((7, [Keys.CONTROL + Keys.END, "!"]), (8, [Keys.CONTROL + Keys.END, "!"]),
                          (9, [Keys.CONTROL + Keys.HOME, Keys.DOWN, Keys.DOWN, "-"])):
            type_into(driver, pos, keys)
            wait(driver, "workbench.settled()", "the edit of entry %d is sent" % pos)
            got = driver.execute_script("return workbench.text(arguments[0])", pos)
            check(got == lone_after[pos], "typing changes only what was typed: %r -> %r" % (lone[pos], got))

        # Two edits, one with a line break; the second is undone.
        a, b = 123456 % len(table), 4242 % len(table)
        edit(driver, a, ["一行目の訳", Keys.ENTER, "二行目の訳"])
        edit(driver, b, ["取り消す訳"])
        wait(driver, "workbench.changedCount() === 5", "five rows are marked changed")
        check(len(driver.find_elements(By.CSS_SELECTOR, ".row.changed")) >= 1, "changed rows carry a mark")
        body = driver.find_element(By.TAG_NAME, "body")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 4", "Ctrl+Z undoes the last edit")
        check(driver.execute_script("return workbench.text(arguments[0])", b) == table[b][2], "the undone text is back")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("y").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 5", "Ctrl+Y redoes it")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait(driver, "workbench.changedCount() === 4", "and Ctrl+Z undoes it again")
        driver.execute_script("workbench.showEntry(arguments[0])", a)
        marks = driver.find_elements(By.CSS_SELECTOR, '.row[data-pos="%d"] .tx .mark' % a)
        check(len(marks) == 1, "the line break shows with a visible mark")
        check(read_stf(table_path) == table, "nothing is saved before Ctrl+S")

        if args.screenshot:  # the edited row, marked, with its line break and its problem
            driver.find_element(By.ID, "status").click()
            time.sleep(0.3)
            driver.save_screenshot(args.screenshot)
            check(os.path.getsize(args.screenshot) > 10000, "screenshot written to " + args.screenshot)

        body.click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait(driver, "document.getElementById('status').textContent.startsWith('保存しました')", "Ctrl+S saves")
        expected_table = list(table)
        expected_table[a] = (table[a][0], table[a][1], "一行目の訳\r\n二行目の訳")
        for pos, text in lone_after.items():
            expected_table[pos] = (table[pos][0], table[pos][1], text)
        saved = read_stf(table_path)
        for pos, text in lone_after.items():
            check(saved[pos][2] == text, "saved with each break as it was: %r" % (saved[pos][2],))
        check(saved[a] == expected_table[a], "the edited text is saved exactly, CR LF and all: %r" % (saved[a],))
        check(saved == expected_table, "every other entry is saved as it was")

        # Leaving with an unsaved edit asks first.
        edit(driver, b, ["未保存"])
        wait(driver, "workbench.settled() && workbench.changedCount() === 1", "an unsaved edit")
        # (Headless Chromium shows no dialog on leaving; the page's refusal to
        # leave silently is what the browser turns into its question.)
        asks = driver.execute_script(
            "const e = new Event('beforeunload', {cancelable: true});"
            "window.dispatchEvent(e); return e.defaultPrevented;")
        check(asks, "closing the page with unsaved edits asks first")

        # Quit: asked again for the unsaved edit, then the server ends without saving.
        driver.find_element(By.ID, "quit").click()
        WebDriverWait(driver, 5).until(lambda d: d.switch_to.alert)
        driver.switch_to.alert.accept()
        try:
            code = server.wait(timeout=15)
            check(code == 0, "Quit ends the server (exit %d)" % code)
        except subprocess.TimeoutExpired:
            check(False, "Quit ends the server")
        check(read_stf(table_path) == expected_table, "Quit saves nothing")
    finally:
        driver.quit()
        if server.poll() is None:
            server.kill()
    print("browser test: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
