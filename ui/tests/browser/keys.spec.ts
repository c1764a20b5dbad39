// The keys page and the key dialogs in the real browser, with the fake bridge.
import { calls, expect, test } from './fixtures';
import { KEYS, signedIn, type Scenario } from './fakeBridge';

const B = '\u2022';

function scenario(extra: Scenario['replies'] = {}): Scenario {
  return signedIn({ list_api_keys: { ok: { items: KEYS, total: 3 } }, ...extra });
}

test('the table shows each key with its columns', async ({ page, openApp }) => {
  await openApp(scenario());
  await page.getByRole('button', { name: 'API 密钥' }).click();
  await expect(page.getByRole('heading', { name: '密钥列表' })).toBeVisible();
  await expect(page.getByText('选择密钥后可直接配置到本机智能体。')).toBeVisible();
  const rows = page.locator('.key-table tbody tr');
  await expect(rows).toHaveCount(3);
  await expect(page.locator('.key-table th')).toHaveText([
    '名称',
    '密钥',
    '分组',
    '额度',
    '使用量',
    '状态',
    '',
  ]);
  await expect(rows.nth(0).locator('.key-sub')).toHaveText('2025/3/7');
  await expect(rows.nth(0).locator('.key-secret')).toHaveText(`sk-ve${B.repeat(8)}stuv`);
  await expect(rows.nth(1).locator('.key-secret')).toHaveText(B.repeat(8));
  await expect(rows.nth(2).locator('.key-name')).toHaveText('密钥 13');
  await expect(rows.nth(2).locator('.key-secret')).toHaveText(B.repeat(12));
  await expect(rows.nth(2).getByRole('button', { name: '复制密钥' })).toHaveCount(0);
  await expect(rows.locator('td:nth-child(4)')).toHaveText(['不限额', 'US$25.00', 'US$12.50']);
  await expect(rows.locator('td:nth-child(5)')).toHaveText(['US$1.50', 'US$0.00', '暂无数据']);
  await expect(rows.locator('.pill')).toHaveText(['使用中', '已停用', '使用中']);
  await expect(page.getByRole('combobox', { name: '切换Codex 工作站分组' })).toHaveValue('1');
  const unnamed = page.getByRole('combobox', { name: '切换密钥 13分组' });
  await expect(unnamed).toHaveValue('');
  await expect(unnamed.locator('option')).toHaveText(['未分组', '默认分组', 'Claude 专线']);
});

test('status, group, copy and delete call their commands and reload', async ({
  page,
  openApp,
  context,
}) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await openApp(
    scenario({
      update_api_key: { ok: { id: 11 } },
      delete_api_key: [{ err: '密钥不存在（HTTP 404）' }],
    }),
  );
  await page.getByRole('button', { name: 'API 密钥' }).click();
  const first = page.locator('.key-table tbody tr').first();
  await first.getByRole('button', { name: '使用中' }).click();
  await expect
    .poll(async () => (await calls(page)).filter((c) => c.name === 'list_api_keys').length)
    .toBe(2);
  await page.getByRole('combobox', { name: '切换Codex 工作站分组' }).selectOption('2');
  await expect
    .poll(async () => (await calls(page)).filter((c) => c.name === 'list_api_keys').length)
    .toBe(3);
  const updates = (await calls(page)).filter((c) => c.name === 'update_api_key').map((c) => c.args);
  expect(updates).toEqual([
    { id: 11, payload: { status: 'inactive' } },
    { id: 11, payload: { group_id: 2 } },
  ]);

  await first.getByRole('button', { name: '复制密钥' }).click();
  await expect
    .poll(() => page.evaluate(() => navigator.clipboard.readText()))
    .toBe('sk-velmar-0123456789abcdefghijklmnopqrstuv');

  const questions: string[] = [];
  page.on('dialog', (d) => {
    questions.push(d.message());
    void d.accept();
  });
  await page
    .locator('.key-table tbody tr')
    .nth(2)
    .getByRole('button', { name: '删除密钥' })
    .click();
  await expect(page.locator('.banner-error')).toHaveText('密钥不存在（HTTP 404）');
  expect(questions).toEqual(['确定删除密钥“13”？该操作不可撤销。']);
  expect((await calls(page)).find((c) => c.name === 'delete_api_key')?.args).toEqual({ id: 13 });
});

test('create a key, see the secret once, copy it, close it', async ({ page, openApp, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await openApp(
    scenario({
      create_api_key: { ok: { id: 20, name: '新密钥', key: 'sk-velmar-new-secret-0000000000' } },
    }),
  );
  await page.getByRole('button', { name: 'API 密钥' }).click();
  await page.getByRole('button', { name: '创建 API 密钥' }).click();
  const dialog = page.getByRole('dialog', { name: '创建 API 密钥' });
  await expect(dialog.getByLabel('名称')).toHaveValue('VELMAR 工具箱');
  await dialog.getByLabel('名称').fill('新密钥');
  await dialog.getByLabel('分组').selectOption('2');
  await dialog.getByLabel('额度上限（USD，可选）').fill('12.5');
  await dialog.getByRole('button', { name: '创建' }).click();

  const created = page.getByRole('dialog', { name: '密钥已创建' });
  await expect(created.getByRole('textbox', { name: '新建的 API 密钥' })).toHaveValue(
    'sk-velmar-new-secret-0000000000',
  );
  await expect(created.getByRole('textbox')).toHaveAttribute('spellcheck', 'false');
  expect((await calls(page)).find((c) => c.name === 'create_api_key')?.args).toEqual({
    payload: { name: '新密钥', group_id: 2, quota: 12.5 },
  });
  await created.locator('.dialog-buttons').getByRole('button', { name: '复制密钥' }).click();
  await expect(created.getByRole('button', { name: '已复制' })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
    'sk-velmar-new-secret-0000000000',
  );
  await created.locator('.dialog-buttons').getByRole('button', { name: '关闭' }).click();
  await expect(created).toHaveCount(0);
  await expect(page.getByText('sk-velmar-new-secret-0000000000')).toHaveCount(0);
  expect(await page.evaluate(() => JSON.stringify(localStorage))).not.toContain('sk-velmar-new');
});

test('an empty account shows the empty state', async ({ page, openApp }) => {
  await openApp(scenario({ list_api_keys: { ok: [] } }));
  await page.getByRole('button', { name: 'API 密钥' }).click();
  await expect(page.getByText('该账户还没有 API 密钥')).toBeVisible();
  await page.getByRole('button', { name: '创建第一把密钥' }).click();
  await expect(page.getByRole('dialog', { name: '创建 API 密钥' })).toBeVisible();
});
